// SPDX-License-Identifier: MIT
// morvane-watch: the window's discovery and verdict without a window, for a machine nobody looks
// at. Its metrics go to node_exporter's textfile collector, its verdict changes to the journal.
#include "Journal.h"
#include "TextfilePublisher.h"
#include "WatchCommandLine.h"
#include "Watcher.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <sys/signalfd.h>
#include <sysexits.h>
#include <syslog.h>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds TickInterval{1000};

// SIGTERM and SIGINT, delivered through a descriptor the loop waits on rather than to a handler.
int StopSignals() {
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    if (sigprocmask(SIG_BLOCK, &stopping, nullptr) != 0)
        return -1;
    return signalfd(-1, &stopping, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Waits up to `timeout` for a stop signal; its number, or 0 when none came.
int WaitForStop(int stopSignals, milliseconds timeout) {
    pollfd wait{.fd = stopSignals, .events = POLLIN, .revents = 0};
    const int ready = poll(&wait, 1, static_cast<int>(std::max<int64_t>(timeout.count(), 0)));
    signalfd_siginfo info{};
    if (ready > 0 && read(stopSignals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        return static_cast<int>(info.ssi_signo);
    return 0;
}

int Stop(TJournal& journal, int signal) {
    journal.Write(LOG_INFO, QStringLiteral("Stopped by SIG") +
                                QString::fromLatin1(sigabbrev_np(signal)) +
                                QStringLiteral("; the metrics file stays as it is."));
    return EX_OK;
}

int Watch(const TWatchOptions& options) {
    TJournal journal(std::cerr);
    const int stopSignals = StopSignals();
    if (stopSignals < 0) {
        journal.Write(LOG_ERR, QStringLiteral("Cannot wait for signals: ") +
                                   QString::fromLocal8Bit(std::strerror(errno)));
        return EX_OSERR;
    }
    // A file-size limit then fails the write (EFBIG), which is told, instead of ending the watcher.
    std::signal(SIGXFSZ, SIG_IGN);
    SelectBus(options);

    TWatcher watcher(journal);
    TTextfilePublisher publisher(options.Textfile, journal);
    journal.Write(LOG_INFO,
                  QStringLiteral("morvane-watch " MORVANE_VERSION " started; metrics go to ") +
                      QString::fromStdString(options.Textfile) + QLatin1Char('.'));
    publisher.Publish(watcher.State(), steady_clock::now());
    while (watcher.DiscoveryStep()) {
        if (const int signal = WaitForStop(stopSignals, milliseconds(0)))
            return Stop(journal, signal);
    }
    // Ticks on a steady schedule from the hand-over: one late tick does not shift the next.
    auto next = steady_clock::now() + TickInterval;
    publisher.Publish(watcher.State(), steady_clock::now());
    for (;;) {
        const auto wait = std::chrono::ceil<milliseconds>(next - steady_clock::now());
        if (const int signal = WaitForStop(stopSignals, wait))
            return Stop(journal, signal);
        if (steady_clock::now() < next)
            continue;
        watcher.Tick();
        publisher.Publish(watcher.State(), steady_clock::now());
        next += TickInterval;
        // After a suspend, the missed ticks are not made up in a burst.
        if (next <= steady_clock::now())
            next = steady_clock::now() + TickInterval;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const TCommandLine line =
        ParseCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    switch (line.Command) {
    case TCommand::Help:
        std::cout << UsageText();
        return EX_OK;
    case TCommand::Version:
        std::cout << "morvane-watch " MORVANE_VERSION "\n";
        return EX_OK;
    case TCommand::Usage:
        std::cerr << "morvane-watch: " << line.Error << "\n" << UsageText();
        return EX_USAGE;
    case TCommand::Watch:
        break;
    }
    return Watch(line.Options);
}
