// SPDX-License-Identifier: MIT
// Runs part of a test in a forked child, optionally as another user, and collects what it
// reports.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Nobody: as a desktop user would be. Throwaway: the tests' own user, for a child that holds what
// no other user may reach (TestUser below).
enum class ChildUser { Same, Nobody, Throwaway };

// Drops this process's groups and becomes `uid` and `gid`, not dumpable: /proc then keeps every
// other process of that user out of its descriptors, memory and environment. False where it may
// not.
inline bool BecomeUser(uid_t uid, gid_t gid) {
    return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 &&
           prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

// User and group nobody (65534).
inline bool BecomeNobody() {
    return BecomeUser(65534, 65534);
}

// The tests' own system account, which nothing else uses: no home, no login shell. One fixed
// name, made when it is missing and then kept: CTest runs each case as a process of its own, in
// parallel too, and an account per process would rewrite /etc/passwd at every case and be left
// behind by every crash. Needs root (and useradd) to make it; nothing when it cannot be had.
constexpr const char* TestUserName = "morvane-test";
struct TestAccount {
    uid_t uid;
    gid_t gid;
};
inline std::optional<TestAccount> TestUser() {
    // Another case may be making it at the same moment: useradd then finds /etc/passwd locked.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (const passwd* found = getpwnam(TestUserName))
            return TestAccount{found->pw_uid, found->pw_gid};
        if (geteuid() != 0 || access("/usr/sbin/useradd", X_OK) != 0)
            return std::nullopt;
        const std::string command = std::string("/usr/sbin/useradd --system --user-group "
                                                "--no-create-home --home-dir /nonexistent "
                                                "--shell /usr/sbin/nologin ") +
                                    TestUserName + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// How long a child may take to report before it is killed: far more than any case needs.
constexpr std::chrono::seconds ChildReportLimit{60};

// Runs `body` in a child process (as the user asked for) and returns the text it reported,
// followed by how it ended when it did not end normally. One that has not reported within
// ChildReportLimit is killed. The child should only do plain file I/O: it leaves with _exit,
// running no destructors of the parent's objects.
inline std::string RunInChild(ChildUser user, const std::function<std::string()>& body) {
    std::optional<TestAccount> account;
    if (user == ChildUser::Nobody)
        account = TestAccount{65534, 65534};
    else if (user == ChildUser::Throwaway && !(account = TestUser()))
        return std::string("no user ") + TestUserName;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        std::string report;
        if (account && !BecomeUser(account->uid, account->gid)) {
            report = "cannot change user";
        } else {
            try {
                report = body();
            } catch (const std::exception& e) {
                report = std::string("unexpected exception: ") + e.what();
            }
        }
        const bool written = write(pipeFds[1], report.data(), report.size()) >= 0;
        _exit(written ? 0 : 2);
    }
    close(pipeFds[1]);
    std::string report;
    const auto deadline = std::chrono::steady_clock::now() + ChildReportLimit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{pipeFds[0], POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&readable, 1, int(left.count())) : 0;
        if (ready < 0)
            continue;
        if (ready == 0) {
            kill(pid, SIGKILL);
            report += " (no report within " + std::to_string(ChildReportLimit.count()) + " s)";
            break;
        }
        char buffer[512];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        report.append(buffer, std::size_t(got));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        report += std::string("killed by ") + sigabbrev_np(WTERMSIG(status));
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += " (the child failed)";
    return report;
}

// For a file that must be refused without waiting (a FIFO, a device): runs `attempt` in a child,
// with another descriptor holding `path` open for writing when asked, and returns what it
// reported, with " (too slow)" after half a second. A child that blocks is ended after 5 s.
inline std::string OutcomeWithoutWaiting(const std::string& path, bool writerHoldsIt,
                                         const std::function<std::string()>& attempt) {
    return RunInChild(ChildUser::Same, [&]() -> std::string {
        alarm(5);
        const int writer = writerHoldsIt ? open(path.c_str(), O_RDWR) : -1;
        const auto start = std::chrono::steady_clock::now();
        std::string outcome = attempt();
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500))
            outcome += " (too slow)";
        if (writer >= 0)
            close(writer);
        return outcome;
    });
}
