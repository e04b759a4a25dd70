// SPDX-License-Identifier: MIT
#include "Watcher.h"

#include "MetricsText.h"
#include "monitor/DeviceState.h"
#include "monitor/HealthReport.h"
#include "platform/ExceptionName.h"
#include "platform/HexText.h"
#include "scan/DiscoveryStepper.h"

#include <QStringList>

#include <algorithm>
#include <syslog.h>

namespace {

// A verdict's weight in the journal, as its alert's severity: a mismatch is critical, the way
// back a warning.
int PriorityOf(THealthVerdict verdict) {
    switch (verdict) {
    case THealthVerdict::Mismatch:
        return LOG_CRIT;
    case THealthVerdict::BackToOK:
        return LOG_WARNING;
    case THealthVerdict::OK:
        break;
    }
    return LOG_INFO;
}

QString AddressList(const std::vector<TBoardStatus>& boards) {
    QStringList addresses;
    for (const TBoardStatus& board : boards)
        addresses << QString::fromStdString(PciAddressText(board.Address));
    return addresses.join(QStringLiteral(", "));
}

} // namespace

QString BoardText(TConfigAddress address, const QString& text) {
    const QString lead = QString::fromStdString(PciAddressText(address)) + QStringLiteral(": ");
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (!line.isEmpty())
            line.prepend(lead);
    return lines.join(QLatin1Char('\n'));
}

QString BoardReport(const TWatchedBoard& board) {
    return HealthReportText({.Record = board.Record,
                             .Baseline = board.Baseline,
                             .WatchMask = board.WatchMask,
                             .Address = board.Address,
                             .Now = board.Record.LastReadAt,
                             .Locale = QLocale(),
                             .AgainstBaselineFile = board.FromBaselineFile});
}

bool TWatcher::DiscoveryStep() {
    if (phase == TPhase::Over)
        return false;
    Step();
    return phase != TPhase::Over;
}

void TWatcher::Rescan() {
    ScanAddress = 0;
    BusList.clear();
    BusIndex = 0;
    phase = TPhase::Buses;
    rescanning = true;
    while (phase != TPhase::Over)
        Step();
}

void TWatcher::Step() {
    try {
        switch (phase == TPhase::Buses ? BusScanStep() : DeviceScanStep()) {
        case TDiscoveryEvent::Scanning:
            break;
        case TDiscoveryEvent::BusesFound:
            phase = TPhase::Devices;
            if (!rescanning)
                journal.Write(LOG_INFO, BusesFoundText(BusList.size()));
            break;
        // No board to watch is as critical as its alert.
        case TDiscoveryEvent::NoBuses:
            EndScan(TScanOutcome::NoBuses, LOG_CRIT, NoBusesText());
            break;
        case TDiscoveryEvent::NotFound:
            EndScan(TScanOutcome::NotFound, LOG_CRIT, NotFoundText());
            break;
        case TDiscoveryEvent::BoardFound:
            if (!Watches(ScanAddress)) {
                if (rescanning)
                    TryToStartWatching(ScanAddress);
                else
                    StartWatching(ScanAddress);
            }
            if (PassDevice() == TDiscoveryEvent::NotFound)
                EndScan(TScanOutcome::NotFound, LOG_INFO, NotFoundText());
            break;
        }
    } catch (const std::exception& E) {
        ++state.ScanErrors;
        const QString text = OneLine(HaltText(E));
        if (!rescanning)
            haltedBy = text;
        // A halt with no board watched leaves nothing to watch, as critical as its alert.
        EndScan(TScanOutcome::Halted, state.BoardFound() ? LOG_ERR : LOG_CRIT, text);
    }
}

void TWatcher::EndScan(TScanOutcome outcome, int priority, const QString& text) {
    phase = TPhase::Over;
    const bool watching = state.BoardFound();
    if (!rescanning) {
        // A fault after the first board ends the scan there; the boards found are watched.
        state.Outcome = watching ? TScanOutcome::Found : outcome;
        if (!watching || outcome != TScanOutcome::NotFound)
            journal.Write(priority, text);
        if (watching)
            journal.Write(LOG_INFO, QStringLiteral("Watching %1 board(s): %2.")
                                        .arg(state.Boards.size())
                                        .arg(AddressList(state.Boards)));
        return;
    }
    // A rescan keeps "found" while any board is watched; its trouble is told once.
    if (!watching)
        state.Outcome = outcome;
    const QString said = outcome == TScanOutcome::NotFound ? QString() : text;
    if (said != lastRescanText && !said.isEmpty())
        journal.Write(priority, QStringLiteral("Looking again for boards: ") + said);
    lastRescanText = said;
}

bool TWatcher::Watches(TConfigAddress address) const {
    return std::any_of(boards.begin(), boards.end(),
                       [address](const TWatchedBoard& board) { return board.Address == address; });
}

void TWatcher::CompareWith(const TSavedBaseline& saved) {
    reference = saved;
    state.BaselineFromFile = true;
    for (TWatchedBoard& board : boards) {
        board.Baseline = saved.baseline;
        board.WatchMask = saved.watchMask;
        board.FromBaselineFile = true;
    }
}

void TWatcher::StartWatching(TConfigAddress address) {
    TWatchedBoard board;
    board.Address = address;
    TakeSnapshotOf(address, board.Baseline, board.WatchMask, board.Record);
    if (reference) {
        board.Baseline = reference->baseline;
        board.WatchMask = reference->watchMask;
        board.FromBaselineFile = true;
    }
    // In the scan's order, which is the addresses' order, also for a board found by a rescan.
    const auto at = std::find_if(boards.begin(), boards.end(), [address](const auto& watched) {
        return watched.Address > address;
    });
    const auto index = static_cast<std::size_t>(at - boards.begin());
    boards.insert(at, board);
    TBoardStatus status;
    status.Address = address;
    status.SnapshotAt = board.Record.BaselineTakenAt;
    state.Boards.insert(state.Boards.begin() + static_cast<std::ptrdiff_t>(index), status);
    state.Outcome = TScanOutcome::Found;
    journal.Write(LOG_INFO, BoardText(address, BoardFoundText()));
    // The first verdict now, not a second later.
    TickBoard(index);
}

// A board that a rescan finds but cannot take the snapshot of is told once and left for the next
// rescan; the scan goes on to the boards after it.
void TWatcher::TryToStartWatching(TConfigAddress address) {
    try {
        StartWatching(address);
    } catch (const std::exception& E) {
        const QString text = BoardText(address, HaltText(E));
        if (!unreadable.contains(text))
            journal.Write(LOG_ERR, text);
        unreadable.insert(text);
    }
}

void TWatcher::Tick() {
    for (std::size_t index = 0; index < boards.size(); ++index)
        TickBoard(index);
}

void TWatcher::TickBoard(std::size_t index) {
    TWatchedBoard& board = boards[index];
    TBoardStatus& status = state.Boards[index];
    THealthCheck check{};
    try {
        check = CheckHealthOf(board.Subject());
    } catch (const std::exception& E) {
        ++status.ReadErrors;
        // Told once as its reads start failing; the count goes on in the metrics.
        if (board.FailedReads++ == 0)
            journal.Write(LOG_ERR, BoardText(board.Address,
                                             QStringLiteral("Reading the board failed: ") +
                                                 OneLine(ExceptionText(E)) +
                                                 QStringLiteral("; trying again each second.")));
        return;
    }
    if (board.FailedReads != 0)
        journal.Write(LOG_NOTICE,
                      BoardText(board.Address,
                                QStringLiteral("The board is read again, after %1 failed reads.")
                                    .arg(board.FailedReads)));
    board.FailedReads = 0;
    status.MismatchedDwords = check.MismatchedDwords;
    status.MismatchTicks = board.Record.MismatchTicks;
    status.LastReadAt = board.Record.LastReadAt;
    status.LastRead = board.Record.LastRead;
    status.LastMismatchAt = board.Record.LatestMismatchAt;
    // A function taken off the bus reads all ones; one in its place that is not a Quarnel reads
    // another identification. Either way the comparison goes on and says a mismatch.
    const uint32_t id = board.Record.LastRead[0];
    if (const bool present = id == TargetId; present != status.Present) {
        status.Present = present;
        journal.Write(
            present ? LOG_NOTICE : LOG_WARNING,
            BoardText(board.Address, present ? QStringLiteral("The board is back on the bus.")
                                             : QStringLiteral("The board is gone from the bus: its "
                                                              "dword 0 reads ") +
                                                   IntToHex(id, 8) + QStringLiteral("h.")));
    }
    if (status.Verdict == check.Verdict)
        return;
    status.Verdict = check.Verdict;
    // The same report as the Health label's tooltip.
    journal.Write(PriorityOf(check.Verdict), BoardText(board.Address, BoardReport(board)));
}
