// SPDX-License-Identifier: MIT
#include "Watcher.h"

#include "monitor/DeviceState.h"
#include "monitor/HealthReport.h"
#include "platform/ExceptionName.h"
#include "scan/DiscoveryStepper.h"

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

} // namespace

bool TWatcher::DiscoveryStep() {
    if (phase == TPhase::Over)
        return false;
    try {
        switch (phase == TPhase::Buses ? BusScanStep() : DeviceScanStep()) {
        case TDiscoveryEvent::Scanning:
            break;
        case TDiscoveryEvent::BusesFound:
            phase = TPhase::Devices;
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
            StartWatching();
            break;
        }
    } catch (const std::exception& E) {
        ++state.ReadErrors;
        EndScan(TScanOutcome::Halted, LOG_CRIT, OneLine(HaltText(E)));
    }
    return phase != TPhase::Over;
}

void TWatcher::EndScan(TScanOutcome outcome, int priority, const QString& text) {
    phase = TPhase::Over;
    state.Outcome = outcome;
    journal.Write(priority, text);
}

void TWatcher::CompareWith(const TSavedBaseline& saved) {
    reference = saved;
    state.BaselineFromFile = true;
    if (state.BoardFound) {
        Baseline = saved.baseline;
        WatchMask = saved.watchMask;
    }
}

void TWatcher::StartWatching() {
    TakeBaseline();
    if (reference) {
        Baseline = reference->baseline;
        WatchMask = reference->watchMask;
    }
    phase = TPhase::Over;
    state.Outcome = TScanOutcome::Found;
    state.BoardFound = true;
    state.Address = ScanAddress;
    state.SnapshotAt = HealthRecord.BaselineTakenAt;
    journal.Write(LOG_INFO, BoardFoundText());
    // The first verdict now, not a second later.
    Tick();
}

void TWatcher::Tick() {
    if (!state.BoardFound)
        return;
    THealthCheck check{};
    try {
        check = CheckHealth();
    } catch (const std::exception& E) {
        ++state.ReadErrors;
        // Told once as the reads start failing; the count goes on in the metrics.
        if (failedReads++ == 0)
            journal.Write(LOG_ERR, QStringLiteral("Reading the board failed: ") +
                                       OneLine(ExceptionText(E)) +
                                       QStringLiteral("; trying again each second."));
        return;
    }
    if (failedReads != 0)
        journal.Write(
            LOG_NOTICE,
            QStringLiteral("The board is read again, after %1 failed reads.").arg(failedReads));
    failedReads = 0;
    state.MismatchedDwords = check.MismatchedDwords;
    state.MismatchTicks = HealthRecord.MismatchTicks;
    state.LastReadAt = HealthRecord.LastReadAt;
    state.LastRead = HealthRecord.LastRead;
    state.LastMismatchAt = HealthRecord.LatestMismatchAt;
    if (state.Verdict == check.Verdict)
        return;
    state.Verdict = check.Verdict;
    // The same report as the Health label's tooltip.
    journal.Write(PriorityOf(check.Verdict), HealthReportText({.Record = HealthRecord,
                                                               .Baseline = Baseline,
                                                               .WatchMask = WatchMask,
                                                               .Address = ScanAddress,
                                                               .Now = HealthRecord.LastReadAt,
                                                               .Locale = QLocale()}));
}
