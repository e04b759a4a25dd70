// SPDX-License-Identifier: MIT
// Starts a program with the discovery observer preloaded, waits for the line the observer
// writes (bench/DiscoveryObserver.cpp), then ends the program with SIGTERM.
//
// Usage: until-mark OBSERVER.so discovery|idle PROGRAM [ARGS...]
// Prints one line, in ms: <start to the mark> <first port read to the mark>, then from the start to
// each step on the way: <libraries loaded> <QApplication::exec begun> <window mapped>
// <first port read>; "-" for a step the program had not reached at its mark.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "until-mark: %s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 4)
        Fail("usage: until-mark OBSERVER.so discovery|idle PROGRAM [ARGS...]");
    int channel[2];
    if (pipe(channel) != 0)
        Fail("cannot make a pipe");
    setenv("LD_PRELOAD", argv[1], 1);
    setenv("BENCH_MARK", argv[2], 1);
    setenv("BENCH_MARK_FD", std::to_string(channel[1]).c_str(), 1);

    const long long start = Now();
    const pid_t child = fork();
    if (child < 0)
        Fail("cannot fork");
    if (child == 0) {
        close(channel[0]);
        execvp(argv[3], argv + 3);
        std::perror(argv[3]);
        _exit(127);
    }
    close(channel[1]);

    char line[128] = {};
    std::size_t got = 0;
    while (got < sizeof line - 1 && !std::memchr(line, '\n', got)) {
        pollfd wait{channel[0], POLLIN, 0};
        const int ready = poll(&wait, 1, 30000);
        if (ready == 0) {
            kill(child, SIGKILL);
            Fail("no mark within 30 s");
        }
        const ssize_t n = TEMP_FAILURE_RETRY(read(channel[0], line + got, sizeof line - 1 - got));
        if (n <= 0)
            Fail("the program ended before its mark");
        got += std::size_t(n);
    }
    long long first = 0, mark = 0, loaded = 0, exec = 0, mapped = 0;
    if (std::sscanf(line, "%lld %lld %lld %lld %lld", &first, &mark, &loaded, &exec, &mapped) != 5)
        Fail("unreadable mark");
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    std::printf("%.3f %.3f", (mark - start) / 1e6, (mark - first) / 1e6);
    // A window that scans nothing reads no port: its mark is its first idle moment.
    if (std::strcmp(argv[2], "idle") == 0)
        first = 0;
    for (const long long step : {loaded, exec, mapped, first}) {
        if (step == 0)
            std::printf(" -");
        else
            std::printf(" %.3f", (step - start) / 1e6);
    }
    std::printf("\n");
    return 0;
}
