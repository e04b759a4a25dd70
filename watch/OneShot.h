// SPDX-License-Identifier: MIT
// morvane-watch's one-shot commands: --check judges every board once and says so in its exit
// status, --dump prints the boards' configuration space as lspci -xxx does.
#pragma once

#include "WatchCommandLine.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

class TWatcher;

// --check's exit statuses beyond sysexits.h: the cmp and diff convention.
constexpr int CheckAllOK = 0;
constexpr int CheckDiffers = 1;

// One board as --check judged it: the union of what differed over all of its reads.
struct TCheckedRegister {
    unsigned Offset;
    uint32_t Snapshot;
    uint32_t Now;     // in the last read that differed there
    uint32_t Changed; // every watched bit that differed in any read
    QString Name;     // its registers and fields, as the report's table names them
};

struct TCheckedBoard {
    TConfigAddress Address{};
    std::string Verdict;         // "ok", "mismatch" or "back_to_ok", as the metrics label it
    bool Present = true;         // the last read answered as a Quarnel
    int Reads = 0;               // comparisons made
    int64_t MismatchedReads = 0; // of them, those that differed
    uint64_t ReadErrors = 0;     // comparisons that failed
    std::vector<TCheckedRegister> Registers;
    QString Report; // as the journal carries it, each line led by the address
};

struct TCheckResult {
    std::string Verdict;  // "ok", "differs", "no_board", "unusable_baseline", "unreadable_bus_file"
    std::string Outcome;  // how the scan ended, as morvane_scan_outcome labels it
    std::string Baseline; // the file compared with; empty: each board's snapshot
    int Reads = 0;
    int IntervalMs = 0;
    std::vector<TCheckedBoard> Boards;
    QString Error; // what made it unusable, or why there is no board
};

// The result as one JSON document (its schema is in morvane-watch(8)).
QByteArray CheckJson(const TCheckResult& result);

// The result as text: each board's report, then one line of summary.
QString CheckText(const TCheckResult& result);

// The bytes of `snapshot` as lspci -xxx prints a function: a header line with the address
// ("00:03.0 …"), 16 lines of 16 bytes and an empty line.
std::string LspciDumpText(TConfigAddress address, const TConfigSnapshot& snapshot);

// The two commands: discovery of every board, the capability drop as the service does it, then
// their work. Each returns the exit status.
int CheckBoards(const TWatchOptions& options);
int DumpBoards(const TWatchOptions& options);
