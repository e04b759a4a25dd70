// SPDX-License-Identifier: MIT
// What the watcher knows about its boards at a moment: what its metrics tell.
#pragma once

#include "monitor/HealthRecord.h"
#include "monitor/HealthVerdict.h"
#include "pci/ConfigSpace.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Where discovery stands: still scanning, or how it ended.
enum class TScanOutcome { Scanning, Found, NotFound, NoBuses, Halted };

// One watched board: its snapshot is taken and it is compared once a tick.
struct TBoardStatus {
    TConfigAddress Address{};
    bool Present = true;                   // its last read answered as a Quarnel
    std::optional<THealthVerdict> Verdict; // none before the first comparison
    std::size_t MismatchedDwords = 0;      // in the last read
    int64_t MismatchTicks = 0;
    THealthTime SnapshotAt = NotYet;
    THealthTime LastReadAt = NotYet;
    TConfigSnapshot LastRead{}; // the last whole read, decoded only when the metrics are written
    THealthTime LastMismatchAt = NotYet;
    uint64_t ReadErrors = 0; // faults in its comparisons
};

struct TWatchState {
    TScanOutcome Outcome = TScanOutcome::Scanning;
    std::vector<TBoardStatus> Boards; // in the scan's order; the first is the window's board
    uint64_t ScanErrors = 0;          // faults that halted a scan
    bool BaselineFromFile = false;    // compared with a saved baseline file, not the snapshot
    std::optional<int> Expected;      // how many boards the machine should have, when told

    bool BoardFound() const { return !Boards.empty(); }
};
