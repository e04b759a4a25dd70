// SPDX-License-Identifier: MIT
#include "OpenerClient.h"
#include "FileDescriptor.h"
#include "SystemText.h"
#include "VeldroErrors.h"
#include "opener/OpenerProtocol.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef VELDRO32_TESTING
#include "VeldroTesting.h"
#endif

namespace veldro32 {
namespace {

std::string& OpenerPathOverride() {
    static std::string path;
    return path;
}

// The descriptor-or-refusal one run of the opener ends with.
struct OpenerAnswer {
    int fd = -1;
    int status = -1; // exit status, -1 when it did not exit normally
    std::string text;
    int spawnError = 0;
    std::string failure; // why it did not end normally
};

// Receives what the opener sends until it closes its end: text, and at most one descriptor.
void Receive(int socket, OpenerAnswer& answer) {
    for (;;) {
        char text[VELDRO32_OPENER_MESSAGE_MAX];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        iovec data{text, sizeof text};
        msghdr header{};
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
                c->cmsg_len == CMSG_LEN(sizeof(int))) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
                if (answer.fd >= 0)
                    close(answer.fd);
                answer.fd = fd;
            }
        answer.text.append(text, std::size_t(got));
    }
}

// Runs the opener for `name` with an empty environment and nothing inherited but the socket.
OpenerAnswer RunOpener(const std::string& path, const std::string& name) {
    OpenerAnswer answer;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        answer.failure = "no socket pair: " + SystemText(errno);
        return answer;
    }
    FileDescriptor mine(ends[0]), theirs(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.Get(), VELDRO32_OPENER_SOCKET_FD);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(name.c_str()),
                          nullptr};
    char* const noEnvironment[] = {nullptr};
    pid_t pid;
    const int spawnError = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, noEnvironment);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        answer.spawnError = spawnError;
        answer.failure = SystemText(spawnError);
        return answer;
    }
    close(theirs.Release()); // so that the opener's exit ends the conversation
    Receive(mine.Get(), answer);
    int status;
    pid_t waited;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited == pid && WIFEXITED(status))
        answer.status = WEXITSTATUS(status);
    else if (waited == pid && WIFSIGNALED(status))
        answer.failure = std::string("killed by SIG") + sigabbrev_np(WTERMSIG(status));
    return answer;
}

// A regular file open for reading only: what the opener promises to hand over.
bool IsReadOnlyFile(int fd) {
    struct stat status;
    const int flags = fcntl(fd, F_GETFL);
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flags >= 0 &&
           (flags & O_ACCMODE) == O_RDONLY;
}

// Whether an earlier grant still reads (the function may have gone away since).
bool StillReads(int fd) {
    unsigned char first[4];
    ssize_t got;
    do
        got = pread(fd, first, sizeof first, 0);
    while (got < 0 && errno == EINTR);
    return got == sizeof first;
}

} // namespace

std::string OpenerPath() {
    if (!OpenerPathOverride().empty())
        return OpenerPathOverride();
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OpenerPath), &info) == 0 || !info.dli_fname)
        return {};
    const std::string library = info.dli_fname;
    const auto slash = library.rfind('/');
    if (slash == std::string::npos)
        return {};
    return library.substr(0, slash + 1) + VELDRO32_OPENER_NAME;
}

int OpenerGrants::Open(FunctionAddress where, const std::string& name, unsigned offset) {
    if (!known || !(where == askedFor) || (held.Get() >= 0 && !StillReads(held.Get()))) {
        Forget();
        askedFor = where;
        const std::string path = OpenerPath();
        OpenerAnswer answer = RunOpener(path, name);
        // What the opener said, or that it is not there, holds until another function is asked
        // for; a run that failed on the way may go better next time.
        known = answer.failure.empty() || answer.spawnError == ENOENT;
        FileDescriptor granted(answer.fd);
        // Its exit status is unknown where the host process does not collect children (SIGCHLD
        // ignored): then the descriptor it handed over decides.
        const bool mayGrant = answer.status == OpenerGranted || (answer.status < 0 && known);
        if (mayGrant && granted.Get() >= 0 && IsReadOnlyFile(granted.Get())) {
            held.Reset(granted.Release());
        } else if (answer.spawnError == ENOENT) {
            action = "Run as root or install " VELDRO32_OPENER_NAME;
            reason = "; there is no " + path;
        } else if (answer.status == OpenerNoCapability) {
            action = "Run as root or setcap " VELDRO32_OPENER_NAME;
            reason = "; run: sudo setcap cap_sys_admin=ep " + path;
        } else {
            action = "Run as root";
            while (!answer.text.empty() && answer.text.back() == '\n')
                answer.text.pop_back();
            if (answer.status == OpenerGranted)
                reason = ", and " + path + " handed over no read-only file";
            else if (!answer.text.empty())
                reason = ", and " VELDRO32_OPENER_NAME " refused: " + answer.text;
            else if (!answer.failure.empty())
                reason = ", and " + path + " failed: " + answer.failure;
            else
                reason = ", and " + path + " ended with status " + std::to_string(answer.status) +
                         " and handed nothing over";
        }
    }
    if (held.Get() >= 0) {
        const int fd = fcntl(held.Get(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            throw EConfigAccess("Cannot keep the descriptor of " + name + ": " + SystemText(errno));
        return fd;
    }
    char at[16];
    std::snprintf(at, sizeof at, "%02Xh", offset);
    throw EConfigAccess(action + ": reading " + name + " configuration offset " + at +
                        " needs CAP_SYS_ADMIN" + reason);
}

void OpenerGrants::Forget() {
    held.Reset();
    known = false;
    action.clear();
    reason.clear();
}

#ifdef VELDRO32_TESTING
namespace testing {

void SetOpenerPath(const std::string& path) {
    OpenerPathOverride() = path;
}

} // namespace testing
#endif
} // namespace veldro32
