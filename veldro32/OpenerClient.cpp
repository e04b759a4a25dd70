// SPDX-License-Identifier: MIT
#include "OpenerClient.h"
#include "FileDescriptor.h"
#include "SystemText.h"
#include "VeldroErrors.h"
#include "opener/OpenerProtocol.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef VELDRO32_TESTING
#include "VeldroTesting.h"
#endif

namespace veldro32 {
namespace {

using Clock = std::chrono::steady_clock;

// Through syscall(): glibc 2.36's <sys/pidfd.h> declares these without C linkage for C++.
int PidfdOpen(pid_t pid) {
    return int(syscall(SYS_pidfd_open, pid, 0));
}
int PidfdKill(int pidfd) {
    return int(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
}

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
    bool timedOut = false;    // it had not answered and ended within OpenerAnswerLimit
    bool tableFull = false;   // it sent a descriptor this process had no room for
    bool leftRunning = false; // it had not ended, and could not be stopped safely
    bool unreached = false;   // there was no socket to ask, or no one listening on it
    std::string failure;      // why it did not end normally
};

// Whether `fd` became readable before `deadline`; an error counts as readable, for the read
// that follows to see.
bool ReadableBefore(int fd, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watched{fd, POLLIN, 0};
        const int ready = poll(&watched, 1, int(std::max<long long>(left.count(), 0)));
        if (ready != 0 && !(ready < 0 && errno == EINTR))
            return true;
        if (ready == 0)
            return false;
    }
}

// Receives what the opener sends until it closes its end: text, and at most one descriptor.
// False when `deadline` came first.
bool Receive(int socket, OpenerAnswer& answer, Clock::time_point deadline) {
    for (;;) {
        if (!ReadableBefore(socket, deadline))
            return false;
        char text[VELDRO32_OPENER_MESSAGE_MAX];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        iovec data{text, sizeof text};
        msghdr header{};
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(socket, &header, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return true;
        // The kernel drops a descriptor it cannot install: the caller's table is full.
        if (header.msg_flags & MSG_CTRUNC)
            answer.tableFull = true;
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

// Whether this process's children are collected by the kernel as they end (SIGCHLD ignored):
// then their PIDs may go to other processes without a wait of ours.
bool ChildrenCollectThemselves() {
    struct sigaction current {};
    return sigaction(SIGCHLD, nullptr, &current) == 0 &&
           (current.sa_handler == SIG_IGN || (current.sa_flags & SA_NOCLDWAIT) != 0);
}

// Whether the opener has ended by `deadline`: told by its pidfd, or where there is none (a kernel
// without pidfd_open), asked of waitid without collecting it, so that its PID stays its own.
bool EndsBefore(pid_t pid, int process, Clock::time_point deadline) {
    if (process >= 0)
        return ReadableBefore(process, deadline);
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR)
                continue;
            return true; // collected already, as where SIGCHLD is ignored
        }
        if (info.si_pid == pid)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Collects the opener's exit status; `process` (its pidfd, or -1) tells when it has ended. One
// that has not ended by `deadline` is killed first, but only where its PID cannot have gone to
// another process: through its pidfd, or while it is a child no one has collected. False when it
// had not ended.
bool Reap(pid_t pid, int process, Clock::time_point deadline, OpenerAnswer& answer) {
    const bool ended = EndsBefore(pid, process, deadline);
    if (!ended && process >= 0)
        (void)PidfdKill(process);
    else if (!ended && !ChildrenCollectThemselves())
        (void)kill(pid, SIGKILL);
    else if (!ended) {
        answer.leftRunning = true; // it might not be ours any more
        return false;
    }
    int status;
    const pid_t waited = TEMP_FAILURE_RETRY(waitpid(pid, &status, 0));
    if (ended && waited == pid && WIFEXITED(status))
        answer.status = WEXITSTATUS(status);
    else if (ended && waited == pid && WIFSIGNALED(status))
        answer.failure = std::string("killed by SIG") + sigabbrev_np(WTERMSIG(status));
    return ended;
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
    const auto deadline = Clock::now() + OpenerAnswerLimit;
    // Its pidfd, to wait for its end with a bound. There is none where the kernel lacks
    // pidfd_open, or where the host process does not collect children (SIGCHLD ignored) and it
    // has already ended.
    FileDescriptor process(PidfdOpen(pid));
    const bool answered = Receive(mine.Get(), answer, deadline);
    const bool ended = Reap(pid, process.Get(), answered ? deadline : Clock::now(), answer);
    if (!answered || !ended) {
        answer.timedOut = true;
        answer.failure = "did not answer within " + std::to_string(OpenerAnswerLimit.count()) +
                         (answer.leftRunning ? " s" : " s, so it was stopped");
    }
    return answer;
}

// Asks the opener listening at `socketPath` for `name`: "0000:bb:dd.f\n", the end of writing,
// then its answer until it closes the connection. Its exit status is not seen: the descriptor
// it sent says it granted one.
OpenerAnswer AskOpenerSocket(const std::string& socketPath, const std::string& name) {
    OpenerAnswer answer;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        answer.failure = "its socket's path is too long";
        return answer;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    FileDescriptor connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (connection.Get() < 0) {
        answer.failure = "no socket: " + SystemText(errno);
        return answer;
    }
    // Non-blocking: a listener whose queue is full says so (EAGAIN) rather than holding the loop.
    if (connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
        0) {
        answer.unreached = true;
        answer.failure = "cannot connect to it: " + SystemText(errno);
        return answer;
    }
    const std::string request = name + "\n";
    if (send(connection.Get(), request.data(), request.size(), MSG_NOSIGNAL) !=
            ssize_t(request.size()) ||
        shutdown(connection.Get(), SHUT_WR) != 0) {
        answer.failure = "cannot send it the request: " + SystemText(errno);
        return answer;
    }
    if (!Receive(connection.Get(), answer, Clock::now() + OpenerAnswerLimit)) {
        answer.timedOut = true;
        answer.failure =
            "did not answer within " + std::to_string(OpenerAnswerLimit.count()) + " s";
        return answer;
    }
    answer.status = answer.fd >= 0 ? OpenerGranted : OpenerRefused;
    return answer;
}

// A regular file open for reading only: what the opener promises to hand over.
bool IsReadOnlyFile(int fd) {
    struct stat status;
    const int flags = fcntl(fd, F_GETFL);
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flags >= 0 &&
           (flags & O_ACCMODE) == O_RDONLY;
}

// Whether `fd` is the very file at `path`, as this process sees it.
bool IsFileAt(int fd, const std::string& path) {
    struct stat handed, own;
    return fstat(fd, &handed) == 0 && stat(path.c_str(), &own) == 0 &&
           handed.st_dev == own.st_dev && handed.st_ino == own.st_ino;
}

// Whether an earlier grant still reads (the function may have gone away since).
bool StillReads(int fd) {
    unsigned char first[4];
    return TEMP_FAILURE_RETRY(pread(fd, first, sizeof first, 0)) == sizeof first;
}

// Whether `path` and every folder above it are root's and writable by no one else: only there
// may a capability be given (scripts/setcap-opener checks the same).
bool OnlyRootCanChange(std::string path) {
    for (;;) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || status.st_uid != 0 || (status.st_mode & 022) != 0)
            return false;
        const auto slash = path.rfind('/');
        if (path == "/" || slash == std::string::npos)
            return path == "/";
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// What gives an opener that lacks its capability one: for an opener installed under a prefix
// only root can change, the script run on that prefix; never a file a user could change.
std::string SetcapAdvice(const std::string& path) {
    constexpr std::string_view Installed = "/lib/morvane/" VELDRO32_OPENER_NAME;
    char* real = realpath(path.c_str(), nullptr);
    const std::string where = real ? real : "";
    std::free(real);
    if (where.size() > Installed.size() && where.ends_with(Installed) && OnlyRootCanChange(where))
        return "run: sudo scripts/setcap-opener " +
               where.substr(0, where.size() - Installed.size());
    return "install Morvane as root into /usr/local and run: sudo scripts/setcap-opener /usr/local";
}

// Why the opener at `path` started without its capability, as the system shows it: the kernel
// ignores file capabilities for a process under no_new_privs and on a file system mounted
// nosuid; else the file has none.
void ExplainNoCapability(const std::string& path, std::string& action, std::string& reason) {
    struct statvfs where {};
    action = "Run as root or set up " VELDRO32_OPENER_NAME;
    if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1) {
        action = "Run as root";
        reason = "; this process runs under no_new_privs (NoNewPrivs in /proc/self/status, as "
                 "systemd's NoNewPrivileges= sets it), so the kernel starts " +
                 path + " without its capability";
    } else if (statvfs(path.c_str(), &where) == 0 && (where.f_flag & ST_NOSUID) != 0) {
        reason = "; " + path +
                 " is on a file system mounted nosuid, where the kernel ignores its capability: "
                 "install Morvane's Debian package, or install Morvane as root where no nosuid "
                 "mount applies";
    } else {
        reason = "; " + path + " has no capability: install Morvane's Debian package, or " +
                 SetcapAdvice(path);
    }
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

OpenerGrants::OpenerGrants(std::string devicesRoot, std::string socketPath)
    : root(std::move(devicesRoot)), socket(std::move(socketPath)) {}

int OpenerGrants::Open(FunctionAddress where, const std::string& name, unsigned offset) {
    // A function removed and added again is a new file under the same name: the grant of the
    // old one reads the old one (where it still reads at all), so it is asked for afresh.
    const std::string config = root + "/" + name + "/config";
    if (!known || !(where == askedFor) ||
        (held.Get() >= 0 && (!StillReads(held.Get()) || !IsFileAt(held.Get(), config)))) {
        Forget();
        askedFor = where;
        const std::string path = socket.empty() ? OpenerPath() : socket;
        OpenerAnswer answer = socket.empty() ? RunOpener(path, name) : AskOpenerSocket(path, name);
        // What the opener said, or that it is not there, holds until another function is asked
        // for; a run that failed on the way may go better next time.
        // One that hung is remembered too: asking again would hold the window as long again.
        // A descriptor this process had no room for says nothing of the opener.
        known = (answer.failure.empty() || answer.spawnError == ENOENT || answer.timedOut) &&
                !answer.tableFull;
        FileDescriptor granted(answer.fd);
        // Its exit status is unknown where the host process does not collect children (SIGCHLD
        // ignored): then the descriptor it handed over decides.
        const bool mayGrant = answer.status == OpenerGranted || (answer.status < 0 && known);
        // The file this process would have opened itself, and no other.
        const bool readOnly = granted.Get() >= 0 && IsReadOnlyFile(granted.Get());
        if (mayGrant && readOnly && IsFileAt(granted.Get(), config)) {
            held.Reset(granted.Release());
        } else if (answer.unreached) {
            action = "Run as root or start " VELDRO32_WATCH_OPENER_NAME ".socket";
            reason = "; the opener's socket " + path + ": " + answer.failure;
        } else if (answer.spawnError == ENOENT) {
            action = "Run as root or install " VELDRO32_OPENER_NAME;
            reason = "; there is no " + path;
        } else if (answer.status == OpenerNoCapability) {
            ExplainNoCapability(path, action, reason);
        } else {
            action = "Run as root";
            while (!answer.text.empty() && answer.text.back() == '\n')
                answer.text.pop_back();
            if (answer.tableFull)
                reason = ", and this process's descriptor table is full, so it could not take the "
                         "descriptor " +
                         path + " handed over";
            else if (answer.timedOut)
                reason = ", and " + path + " " + answer.failure;
            else if (answer.status == OpenerGranted && readOnly)
                reason = ", and " + path + " handed over another file than " + config;
            else if (answer.status == OpenerGranted)
                reason = ", and " + path + " handed over no read-only file";
            else if (!answer.text.empty())
                reason = std::string(", and ") +
                         (socket.empty() ? VELDRO32_OPENER_NAME : VELDRO32_WATCH_OPENER_NAME) +
                         " refused: " + answer.text;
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
