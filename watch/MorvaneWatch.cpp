// SPDX-License-Identifier: MIT
// morvane-watch: the window's discovery and verdict without a window, for a machine nobody looks
// at. Its metrics go to node_exporter's textfile collector, its verdict changes to the journal.
#include "CheckedFile.h"
#include "DropCapabilities.h"
#include "Journal.h"
#include "LearnBaseline.h"
#include "MetricsText.h"
#include "OneShot.h"
#include "ReadReference.h"
#include "ServiceNotifier.h"
#include "ServiceStatus.h"
#include "TextfilePublisher.h"
#include "WatchCommandLine.h"
#include "Watcher.h"
#include "monitor/BaselineReader.h"
#include "monitor/BaselineText.h"
#include "monitor/DeviceState.h"
#include "monitor/DropChangedBits.h"
#include "monitor/ReplaceFile.h"
#include "pci/ConfigSpace.h"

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

// SIGTERM and SIGINT (stop) and SIGHUP (reload), delivered through a descriptor the loop waits
// on rather than to a handler.
int WatchedSignals() {
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGTERM);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &watched, nullptr) != 0)
        return -1;
    return signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Waits up to `timeout` for a signal; its number, or 0 when none came.
int WaitForSignal(int signalFd, milliseconds timeout) {
    pollfd wait{.fd = signalFd, .events = POLLIN, .revents = 0};
    const int ready = poll(&wait, 1, static_cast<int>(std::max<int64_t>(timeout.count(), 0)));
    signalfd_siginfo info{};
    if (ready > 0 && read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        return static_cast<int>(info.ssi_signo);
    return 0;
}

QString SignalName(int signal) {
    return QStringLiteral("SIG") + QString::fromLatin1(sigabbrev_np(signal));
}

int Stop(TJournal& journal, int signal) {
    journal.Write(LOG_INFO, QStringLiteral("Stopped by ") + SignalName(signal) +
                                QStringLiteral("; the metrics file stays as it is."));
    return EX_OK;
}

// Once discovery is over, the board's file is open for good (or there is no board): every
// capability the watcher was started with goes now, before it watches. False when one is left.
bool GiveUpCapabilities(TJournal& journal, const TWatchState& state) {
    if (!state.BoardFound()) {
        // The library holds the last configuration file it read open until it reads another
        // function; one that no board answers (the last function of the last bus) lets it go,
        // so that nothing opened with the capability stays open.
        try {
            (void)ReadConfigDword(ConfigAddressOf(255, 31, 7), 0);
        } catch (const std::exception&) {
            // nothing was opened, then
        }
    }
    const std::string failure = DropCapabilities();
    if (failure.empty())
        return true;
    journal.Write(LOG_ERR, QStringLiteral("Cannot give up its capabilities, so it stops: ") +
                               OneLine(failure));
    return false;
}

// --save-baseline learns one board: the only one, or the one --address names. It becomes the
// program-global board that the learner works on.
int ChooseBoard(const TWatchOptions& options, const TWatcher& watcher, TJournal& journal) {
    const auto& boards = watcher.Boards();
    if (boards.empty()) {
        journal.Write(LOG_ERR, QStringLiteral("No board to learn a baseline from; nothing saved."));
        return EX_UNAVAILABLE;
    }
    const TWatchedBoard* chosen = boards.size() == 1 ? &boards.front() : nullptr;
    if (!options.Address.empty()) {
        chosen = nullptr;
        for (const TWatchedBoard& board : boards)
            if (board.Address == *AddressOf(options.Address))
                chosen = &board;
        if (chosen == nullptr) {
            journal.Write(LOG_ERR, QStringLiteral("No board at ") +
                                       QString::fromStdString(options.Address) +
                                       QStringLiteral(" to learn a baseline from; nothing saved."));
            return EX_UNAVAILABLE;
        }
    }
    if (chosen == nullptr) {
        std::string addresses;
        for (const TWatchedBoard& board : boards)
            addresses += (addresses.empty() ? "" : ", ") + PciAddressText(board.Address);
        std::cerr << "morvane-watch: the machine has " << boards.size() << " boards (" << addresses
                  << "); choose the one to learn with --address BB:DD.F\n";
        return EX_USAGE;
    }
    ChooseLearnersBoard(chosen->Address);
    return EX_OK;
}

// --save-baseline: discovery, the learner's rule for the learning time, then the file, written
// as the window's Save writes it.
int SaveBaseline(const TWatchOptions& options, TJournal& journal, int signalFd) {
    const auto stopped = [&journal](int signal) {
        journal.Write(LOG_INFO, QStringLiteral("Stopped by ") + SignalName(signal) +
                                    QStringLiteral("; no baseline saved."));
        return EX_TEMPFAIL;
    };
    TWatcher watcher(journal);
    while (watcher.DiscoveryStep()) {
        if (const int signal = WaitForSignal(signalFd, milliseconds(0)); signal != 0)
            if (signal != SIGHUP)
                return stopped(signal);
    }
    if (!GiveUpCapabilities(journal, watcher.State()))
        return EX_OSERR;
    if (const int status = ChooseBoard(options, watcher, journal); status != EX_OK)
        return status;
    int signal = 0;
    const int ticks =
        *LearnSecondsOf(options.Learn) * int(std::chrono::seconds(1) / LearnerInterval);
    if (!LearnBaseline(ticks, journal, [&](milliseconds wait) {
            signal = WaitForSignal(signalFd, wait);
            return signal != 0 && signal != SIGHUP;
        }))
        return stopped(signal);
    try {
        ReplaceFile(options.SaveBaseline, BaselineText(Baseline, WatchMask));
    } catch (const std::exception& E) {
        journal.Write(LOG_ERR, QStringLiteral("The baseline was not saved: ") + OneLine(E.what()));
        return EX_CANTCREAT;
    }
    journal.Write(LOG_INFO, QStringLiteral("Saved the baseline to ") +
                                OneLine(options.SaveBaseline) + QLatin1Char('.'));
    return EX_OK;
}

// SIGHUP (`systemctl reload`): the baseline file is read again and compared with from the next
// tick. One that cannot be used now is told, and the watcher goes on with the one it had.
void Reload(const TWatchOptions& options, TWatcher& watcher, TJournal& journal,
            TServiceNotifier& systemd) {
    systemd.Reloading();
    if (options.Baseline.empty()) {
        journal.Write(LOG_INFO, QStringLiteral("Reloaded on SIGHUP: no baseline file was given, "
                                               "so the snapshot stays."));
    } else if (TSavedBaseline saved; ReadReference(options.Baseline, journal, saved) == EX_OK) {
        watcher.CompareWith(saved);
        journal.Write(LOG_INFO, QStringLiteral("Reloaded on SIGHUP: the watched bits are now "
                                               "compared with the baseline file ") +
                                    OneLine(options.Baseline) + QLatin1Char('.'));
    } else {
        journal.Write(LOG_ERR, QStringLiteral("The reload kept the baseline it had."));
    }
    systemd.Ready();
}

int Watch(const TWatchOptions& options) {
    TJournal journal(STDERR_FILENO);
    // First of all, so that no signal that comes early ends the watcher by its default action.
    const int signalFd = WatchedSignals();
    if (signalFd < 0) {
        journal.Write(LOG_ERR, QStringLiteral("Cannot wait for signals: ") +
                                   QString::fromLocal8Bit(std::strerror(errno)));
        return EX_OSERR;
    }
    // From the start: a discovery that hangs is ended by the watchdog, capability and all.
    TServiceNotifier systemd;
    systemd.Alive();
    TSavedBaseline saved;
    if (!options.Baseline.empty())
        if (const int status = ReadReference(options.Baseline, journal, saved); status != EX_OK)
            return status;
    if (const int status = CheckBusFile(options.Sim, journal); status != EX_OK)
        return status;
    // A file-size limit then fails the write (EFBIG), which is told, instead of ending the watcher.
    std::signal(SIGXFSZ, SIG_IGN);
    SelectBus(options);
    if (!options.SaveBaseline.empty())
        return SaveBaseline(options, journal, signalFd);

    TWatcher watcher(journal);
    if (!options.Baseline.empty())
        watcher.CompareWith(saved);
    if (!options.Expect.empty())
        watcher.Expect(*WholeNumberOf(options.Expect, 0, MaxExpectedBoards, 0));
    TTextfilePublisher publisher(options.Textfile, journal);
    journal.Write(LOG_INFO,
                  QStringLiteral("morvane-watch " MORVANE_VERSION " started; metrics go to ") +
                      OneLine(options.Textfile) + QLatin1Char('.'));
    if (!options.Baseline.empty())
        journal.Write(LOG_INFO, QStringLiteral("The watched bits are compared with the baseline "
                                               "file ") +
                                    OneLine(options.Baseline) +
                                    QStringLiteral(", not with the snapshot taken at the start."));
    std::string status = ServiceStatusText(watcher.State());
    systemd.Status(status);
    publisher.Publish(watcher.State(), steady_clock::now());
    while (watcher.DiscoveryStep()) {
        systemd.Alive();
        if (const int signal = WaitForSignal(signalFd, milliseconds(0)); signal != 0)
            if (signal != SIGHUP)
                return Stop(journal, signal);
    }
    if (!GiveUpCapabilities(journal, watcher.State()))
        return EX_OSERR;
    // Ticks on a steady schedule from the hand-over: one late tick does not shift the next, and
    // the file is written on that schedule, so its refresh keeps the interval it promises.
    auto next = steady_clock::now();
    auto nextRescan = next + RescanInterval;
    publisher.Publish(watcher.State(), next);
    next += TickInterval;
    systemd.Ready();
    for (;;) {
        if (const std::string now = ServiceStatusText(watcher.State()); now != status) {
            status = now;
            systemd.Status(status);
        }
        systemd.Alive();
        const auto wait = std::chrono::ceil<milliseconds>(next - steady_clock::now());
        if (const int signal = WaitForSignal(signalFd, wait); signal == SIGHUP)
            Reload(options, watcher, journal, systemd);
        else if (signal != 0)
            return Stop(journal, signal);
        if (steady_clock::now() < next)
            continue;
        watcher.Tick();
        if (steady_clock::now() >= nextRescan) {
            watcher.Rescan();
            nextRescan = steady_clock::now() + RescanInterval;
        }
        publisher.Publish(watcher.State(), next);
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
    case TCommand::Check:
        return CheckBoards(line.Options);
    case TCommand::Dump:
        return DumpBoards(line.Options);
    case TCommand::Watch:
        break;
    }
    return Watch(line.Options);
}
