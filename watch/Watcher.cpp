// SPDX-License-Identifier: MIT
#include "Watcher.h"

#include "monitor/DeviceState.h"
#include "monitor/HealthReport.h"
#include "platform/ExceptionName.h"
#include "scan/DiscoveryStepper.h"

#include <syslog.h>

namespace {

// A verdict's weight in the journal: a mismatch is a warning, the way back a notice.
int PriorityOf(THealthVerdict verdict) {
    switch (verdict) {
    case THealthVerdict::Mismatch:
        return LOG_WARNING;
    case THealthVerdict::BackToOK:
        return LOG_NOTICE;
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
        case TDiscoveryEvent::NoBuses:
            EndScan(TScanOutcome::NoBuses, LOG_INFO, NoBusesText());
            break;
        case TDiscoveryEvent::NotFound:
            EndScan(TScanOutcome::NotFound, LOG_INFO, NotFoundText());
            break;
        case TDiscoveryEvent::BoardFound:
            StartWatching();
            break;
        }
    } catch (const std::exception& E) {
        ++state.ReadErrors;
        EndScan(TScanOutcome::Halted, LOG_ERR, HaltText(E));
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
        journal.Write(LOG_ERR, QStringLiteral("Reading the board failed: ") + ExceptionText(E));
        return;
    }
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
