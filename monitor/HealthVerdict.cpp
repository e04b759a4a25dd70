// SPDX-License-Identifier: MIT
#include "HealthVerdict.h"

#include "DeviceState.h"
#include "HealthReport.h"

// Takes one snapshot, records it, then counts the watched dwords that differ from Baseline; the
// latched MismatchSeen decides whether a matching read counts as OK or BackToOK.
THealthCheck CheckHealth() {
    TConfigSnapshot snapshot;
    ReadConfigSpace(ScanAddress, snapshot);
    // Kept for the report, which works out what differs only when asked.
    const THealthTime now = THealthClock::now();
    HealthRecord.LastRead = snapshot;
    HealthRecord.LastReadAt = now;
    const std::size_t mismatched = ChangedDwords(snapshot, Baseline, WatchMask).size();
    if (mismatched != 0) {
        MismatchSeen = true;
        // The old count is tested, so only the read that takes MismatchTicks from 0 to 1 stamps
        // FirstMismatchAt.
        if (HealthRecord.MismatchTicks++ == 0)
            HealthRecord.FirstMismatchAt = now;
        HealthRecord.LatestMismatchAt = now;
        return {THealthVerdict::Mismatch, mismatched};
    }
    return {MismatchSeen ? THealthVerdict::BackToOK : THealthVerdict::OK, 0};
}
