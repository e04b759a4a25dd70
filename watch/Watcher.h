// SPDX-License-Identifier: MIT
// The headless watcher's steps: the window's discovery, gone on past the first board to every
// Quarnel of the machine, then the window's comparison for each, told in the journal when a
// board's verdict changes. The caller runs the steps: discovery to its end at start, then Tick
// once a second and Rescan now and then.
#pragma once

#include "Journal.h"
#include "WatchState.h"
#include "monitor/BaselineReader.h"
#include "monitor/HealthVerdict.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <vector>

// What the watcher compares one board with, and what it remembers of it between ticks: the
// window's program-global state, once for each board.
struct TWatchedBoard {
    TConfigAddress Address{};
    TConfigSnapshot Baseline{};
    TConfigSnapshot WatchMask{};
    bool FromBaselineFile = false; // Baseline and WatchMask are a saved file's
    bool MismatchSeen = false;
    THealthRecord Record;
    uint64_t FailedReads = 0; // in a row, up to its last comparison

    THealthSubject Subject() {
        return {.Address = Address,
                .Baseline = Baseline,
                .WatchMask = WatchMask,
                .MismatchSeen = MismatchSeen,
                .Record = Record};
    }
};

// `text` with each of its lines led by the board's address ("0000:00:03.0: "), as each line is a
// journal entry of its own. Empty lines stay empty.
QString BoardText(TConfigAddress address, const QString& text);

// The report of `board`'s last comparison, as its journal entry carries it (without the lead).
QString BoardReport(const TWatchedBoard& board);

// How often the running watcher looks again for boards that appeared: a whole discovery, which on
// the kernel backend is one listing of the devices folder and a read of dword 0 of each function
// it lists.
constexpr std::chrono::seconds RescanInterval{5};

class TWatcher {
  public:
    explicit TWatcher(TJournal& journal) : journal(journal) {}

    // From now on, every board's watched bits are compared with `saved` (its values under its
    // mask) rather than with the snapshot taken when it was found: the boards watched already and
    // those found later.
    void CompareWith(const TSavedBaseline& saved);

    // How many boards the machine should have (for its metrics).
    void Expect(int boards) { state.Expected = boards; }

    // One step of discovery, in the window's order; false once discovery is over (every device
    // of every answering bus looked at, no buses, or halted by a fault). At each board it takes
    // the snapshot and makes the first comparison, as the window does, and goes on.
    bool DiscoveryStep();

    // A whole discovery again, in one call (at most 256 bus steps and 32 device steps a bus),
    // for boards that appeared since: each new one is watched from its own snapshot. The boards
    // already watched stay as they are; a fault or an empty bus is told once, when it starts. A
    // new board whose snapshot cannot be taken is told once and tried again by the next one.
    void Rescan();

    // One comparison of every watched board; nothing before one is found. A fault in a board's
    // read is counted, and told when its reads start failing and when they work again; its
    // verdict stays as it was.
    void Tick();

    const TWatchState& State() const { return state; }
    // What halted the first scan ("Error Halt: " and the fault), empty when nothing did.
    const QString& HaltedBy() const { return haltedBy; }
    const std::vector<TWatchedBoard>& Boards() const { return boards; }

  private:
    enum class TPhase { Buses, Devices, Over };

    void Step();
    void EndScan(TScanOutcome outcome, int priority, const QString& text);
    void StartWatching(TConfigAddress address);
    void TryToStartWatching(TConfigAddress address);
    void TickBoard(std::size_t index);
    bool Watches(TConfigAddress address) const;

    TJournal& journal;
    TPhase phase = TPhase::Buses;
    bool rescanning = false;
    QString lastRescanText;   // what the last rescan that did not end well said
    QString haltedBy;         // the first scan's fault
    QSet<QString> unreadable; // told: boards found by a rescan whose snapshot failed
    TWatchState state;
    std::vector<TWatchedBoard> boards; // beside state.Boards, in the same order
    std::optional<TSavedBaseline> reference;
};
