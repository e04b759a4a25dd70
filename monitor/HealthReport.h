// SPDX-License-Identifier: MIT
// The health monitor's account of what changed and since when: the Health label's tooltip and
// what Ctrl+C copies. Built only when someone asks for it, never by a tick.
#pragma once

#include "HealthRecord.h"

#include <QLocale>
#include <QString>

#include <chrono>
#include <vector>

// A watched dword of the last read that differs from the snapshot.
struct TDwordChange {
    unsigned Offset;   // byte offset, a multiple of 4
    uint32_t Snapshot; // in Baseline
    uint32_t Now;      // in the last read
    uint32_t Changed;  // (Snapshot XOR Now) AND the watch mask
};

// Every dword of `read` that differs from `baseline` in a watched bit, in offset order.
std::vector<TDwordChange> ChangedDwords(const TConfigSnapshot& read,
                                        const TConfigSnapshot& baseline,
                                        const TConfigSnapshot& watchMask);

struct THealthReportInput {
    const THealthRecord& Record;
    const TConfigSnapshot& Baseline;
    const TConfigSnapshot& WatchMask;
    TConfigAddress Address; // the board's
    THealthTime Now;        // what "… ago" counts from
    QLocale Locale;         // how times of day are written
    // Compared with a saved baseline file rather than the snapshot taken when the board was
    // found: the watcher's --baseline. The window always compares with its snapshot.
    bool AgainstBaselineFile = false;
};

// The report for the verdict that the last read gives, as plain lines; empty before the first
// read.
QString HealthReportText(const THealthReportInput& input);

// `report` with every line longer than `columns` characters broken at spaces: a row of the
// table goes on under its register column, other lines at the left edge. A word longer than a
// line is broken where the line ends.
QString WrappedReport(const QString& report, int columns);

// The time of day of `moment` in the locale's long time format (with seconds).
QString TimeOfDay(THealthTime moment, const QLocale& locale);

// "just now", "42 s ago", "3 min 5 s ago", "2 h 7 min ago", "3 d 4 h ago".
QString AgoText(std::chrono::seconds elapsed);
