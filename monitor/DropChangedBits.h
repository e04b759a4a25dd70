// SPDX-License-Identifier: MIT
// The baseline learner's rule, without a window: the window's learner ticks and the watcher's
// --save-baseline both drop bits by it.
#pragma once

#include "pci/ConfigSpace.h"

#include <chrono>

// How often the learner re-reads the board.
constexpr std::chrono::milliseconds LearnerInterval{100};

// Clears in `watchMask` every watched bit of `snapshot` that differs from `baseline`; true when
// any did. `baseline` itself is never changed.
bool DropChangedBits(const TConfigSnapshot& baseline, const TConfigSnapshot& snapshot,
                     TConfigSnapshot& watchMask);
