// SPDX-License-Identifier: MIT
// What the watcher knows about the board at a moment: what its metrics tell.
#pragma once

#include "monitor/HealthRecord.h"
#include "monitor/HealthVerdict.h"
#include "pci/ConfigSpace.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// Where discovery stands: still scanning, or how it ended.
enum class TScanOutcome { Scanning, Found, NotFound, NoBuses, Halted };

struct TWatchState {
    TScanOutcome Outcome = TScanOutcome::Scanning;
    bool BoardFound = false;               // the snapshot is taken and the board is watched
    TConfigAddress Address{};              // the board's, once found
    std::optional<THealthVerdict> Verdict; // none before the first comparison
    std::size_t MismatchedDwords = 0;      // in the last read
    int64_t MismatchTicks = 0;
    THealthTime SnapshotAt = NotYet;
    THealthTime LastReadAt = NotYet;
    TConfigSnapshot LastRead{}; // the last whole read, decoded only when the metrics are written
    THealthTime LastMismatchAt = NotYet;
    uint64_t ReadErrors = 0; // faults in the board's reads: a halted scan and failed comparisons
    bool BaselineFromFile = false; // compared with a saved baseline file, not the snapshot
};
