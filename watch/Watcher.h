// SPDX-License-Identifier: MIT
// The headless watcher's steps: the window's discovery, then the window's comparison, each told
// in the journal when its outcome or verdict changes. The caller runs the steps: discovery to
// its end at start, then Tick once a second.
#pragma once

#include "Journal.h"
#include "WatchState.h"
#include "monitor/BaselineReader.h"

#include <exception>
#include <optional>

class TWatcher {
  public:
    explicit TWatcher(TJournal& journal) : journal(journal) {}

    // Once the board is found (or from now, when it is), its watched bits are compared with
    // `saved` (its values under its mask) rather than with the snapshot taken then.
    void CompareWith(const TSavedBaseline& saved);

    // One step of discovery, in the window's order; false once discovery is over (the board found,
    // or not found, no buses, or halted by a fault). At the board it takes the snapshot and makes
    // the first comparison, as the window does.
    bool DiscoveryStep();

    // One comparison while the board is watched; nothing before it is found or when it is not
    // there. A fault in the read is counted, and told when the reads start failing and when they
    // work again; the verdict stays as it was.
    void Tick();

    const TWatchState& State() const { return state; }

  private:
    enum class TPhase { Buses, Devices, Over };

    void EndScan(TScanOutcome outcome, int priority, const QString& text);
    void StartWatching();

    TJournal& journal;
    TPhase phase = TPhase::Buses;
    TWatchState state;
    std::optional<TSavedBaseline> reference;
    uint64_t failedReads = 0; // in a row, up to the last tick
};
