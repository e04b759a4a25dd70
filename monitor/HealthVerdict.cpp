// SPDX-License-Identifier: MIT
#include "HealthVerdict.h"

#include "DeviceState.h"
#include "HealthReport.h"

THealthCheck CheckHealthOf(const THealthSubject& subject) {
    TConfigSnapshot snapshot;
    ReadConfigSpace(subject.Address, snapshot);
    // Kept for the report, which works out what differs only when asked.
    const THealthTime now = THealthClock::now();
    THealthRecord& record = subject.Record;
    record.LastRead = snapshot;
    record.LastReadAt = now;
    const std::size_t mismatched =
        ChangedDwords(snapshot, subject.Baseline, subject.WatchMask).size();
    if (mismatched != 0) {
        subject.MismatchSeen = true;
        if (record.MismatchTicks++ == 0)
            record.FirstMismatchAt = now;
        record.LatestMismatchAt = now;
        return {THealthVerdict::Mismatch, mismatched};
    }
    return {subject.MismatchSeen ? THealthVerdict::BackToOK : THealthVerdict::OK, 0};
}

THealthCheck CheckHealth() {
    return CheckHealthOf({.Address = ScanAddress,
                          .Baseline = Baseline,
                          .WatchMask = WatchMask,
                          .MismatchSeen = MismatchSeen,
                          .Record = HealthRecord});
}
