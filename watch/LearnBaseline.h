// SPDX-License-Identifier: MIT
// The window's baseline learner without a window, for --save-baseline.
#pragma once

#include "Journal.h"
#include "pci/ConfigSpace.h"

#include <chrono>
#include <functional>

// Called between ticks: waits up to the given time and says whether the watcher is to stop.
using TWaitForStop = std::function<bool(std::chrono::milliseconds)>;

// Makes the board at `address` the program-global board the learner works on, from a fresh
// snapshot with every bit watched.
void ChooseLearnersBoard(TConfigAddress address);

// Runs `ticks` ticks of the learner's rule on the board found at ScanAddress, one every
// LearnerInterval: each re-reads the board and drops from WatchMask every watched bit that differs
// from Baseline. A read that fails is told and the next tick tries again, as in the window.
// False when `waitForStop` asked it to stop before the last tick.
bool LearnBaseline(int ticks, TJournal& journal, const TWaitForStop& waitForStop);
