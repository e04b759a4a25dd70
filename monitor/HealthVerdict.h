// SPDX-License-Identifier: MIT
// The health monitor's comparison, with no widgets: reads the board at ScanAddress and tells
// whether its watched bits still match the snapshot. The window and the headless watcher show
// the verdict each in its own way.
#pragma once

#include "HealthRecord.h"

#include <cstddef>

enum class THealthVerdict {
    OK,       // matches, and no mismatch was seen before
    Mismatch, // some watched bit differs now
    BackToOK, // matches again after an earlier mismatch
};

struct THealthCheck {
    THealthVerdict Verdict;
    std::size_t MismatchedDwords; // watched dwords of this read that differ from Baseline
};

// One board's comparison state: where it is, what it is compared with, and what was seen.
struct THealthSubject {
    TConfigAddress Address;
    const TConfigSnapshot& Baseline;
    const TConfigSnapshot& WatchMask;
    bool& MismatchSeen;
    THealthRecord& Record;
};

// One comparison of `subject`'s board, as CheckHealth makes it on the program-global state.
THealthCheck CheckHealthOf(const THealthSubject& subject);

// One comparison: reads the 64 dwords at ScanAddress, keeps the read and its moment in
// HealthRecord, latches MismatchSeen and counts a mismatching read. A fault in the read leaves as
// the exception it raised, with nothing changed.
THealthCheck CheckHealth();
