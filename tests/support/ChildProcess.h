// SPDX-License-Identifier: MIT
// Runs part of a test in a forked child, optionally as user nobody, and collects what it reports.
#pragma once

#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

enum class ChildUser { Same, Nobody };

// Drops this process's groups and becomes user and group nobody (65534); false where it may not.
inline bool BecomeNobody() {
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

// Runs `body` in a child process (as user and group nobody when asked) and returns the text it
// reported, followed by how it ended when it did not end normally. The child should only do
// plain file I/O: it leaves with _exit, running no destructors of the parent's objects.
inline std::string RunInChild(ChildUser user, const std::function<std::string()>& body) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        std::string report;
        if (user == ChildUser::Nobody && !BecomeNobody()) {
            report = "cannot become nobody";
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
    char buffer[512];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, std::size_t(got));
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
