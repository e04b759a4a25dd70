// SPDX-License-Identifier: MIT
#include "OneShot.h"

#include "DropCapabilities.h"
#include "MetricsText.h"
#include "ReadReference.h"
#include "Watcher.h"
#include "monitor/HealthReport.h"
#include "pci/FieldChanges.h"
#include "scan/DiscoveryStepper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <sysexits.h>
#include <syslog.h>
#include <thread>

namespace {

// What discovery and the drop leave: the boards chosen, or the exit status that ends the command.
struct TFound {
    // FindBoards leaves EX_OK here only when `Chosen` holds at least one board.
    int Status = EX_OK;
    // The same index is used for the watcher's boards, for the boards in its state and for the
    // registers gathered in CheckBoards, so the three must keep one order.
    std::vector<std::size_t> Chosen; // indices into the watcher's boards
};

// Lines of the journal with a priority of LOG_ERR (the faults) go to standard error; the rest of
// a one-shot command's journal (discovery's progress, and the verdicts and the scan's end, which
// are critical in the journal and which the report itself says) is not wanted on a terminal or in
// a CI log.
void TellErrors(const std::string& journalText) {
    // A journal line starts with its priority, so with LOG_ERR as 3, "<3>Cannot read" is told as
    // "morvane-watch: Cannot read". A line of three characters or fewer has no message, and the
    // size test also keeps the indexing in range.
    std::istringstream lines(journalText);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 3 && line[0] == '<' && line[1] == '0' + LOG_ERR && line[2] == '>')
            std::cerr << "morvane-watch: " << line.substr(3) << '\n';
}

// The bus is selected before the first discovery step, and the capabilities go only after the last
// one. The caller must look at the status before it uses the chosen boards.
TFound FindBoards(const TWatchOptions& options, TWatcher& watcher) {
    SelectBus(options);
    while (watcher.DiscoveryStep()) {
    }
    // As the service: every board's file is open now, so nothing more is needed.
    if (const std::string failure = DropCapabilities(); !failure.empty()) {
        // Told here directly and not through the journal, which is why the callers return on
        // EX_OSERR without a message of their own.
        std::cerr << "morvane-watch: cannot give up its capabilities: " << failure << '\n';
        return {.Status = EX_OSERR, .Chosen = {}};
    }
    TFound found;
    const auto& boards = watcher.Boards();
    const std::optional<TConfigAddress> only =
        options.Address.empty() ? std::nullopt : AddressOf(options.Address);
    // Without an address every board is chosen, in the watcher's order; with one, only the board
    // at that address.
    for (std::size_t i = 0; i < boards.size(); ++i)
        if (!only || boards[i].Address == *only)
            found.Chosen.push_back(i);
    // The same status serves for a machine without boards and for an address where none was found;
    // NoBoardText tells the two apart.
    if (found.Chosen.empty())
        found.Status = EX_UNAVAILABLE;
    return found;
}

QString NoBoardText(const TWatchOptions& options, const TWatcher& watcher) {
    const TWatchState& state = watcher.State();
    // The address is blamed only if some board was found. If none was, the scan's outcome is the
    // better explanation, even when an address was given.
    if (!options.Address.empty() && state.BoardFound())
        return QStringLiteral("No Quarnel at ") + QString::fromStdString(options.Address) +
               QStringLiteral(".");
    switch (state.Outcome) {
    case TScanOutcome::NoBuses:
        return NoBusesText();
    case TScanOutcome::Halted:
        return watcher.HaltedBy();
    default:
        return NotFoundText();
    }
}

TCheckedBoard Judged(const TWatchedBoard& board, const TBoardStatus& status,
                     std::vector<TCheckedRegister> registers) {
    // Named as the report's table names them, by the snapshot's layout.
    const TConfigLayout layout = ConfigLayoutOf(board.Baseline);
    // Named only now, when the reads are over, since the description is made from `Now` and
    // `Changed`, which Gather goes on updating. `registers` is this function's own copy.
    for (TCheckedRegister& r : registers)
        r.Name = ChangeDescription(layout, r.Offset, r.Snapshot, r.Now, r.Changed);
    // "none" stands for a board that has no verdict. `Reads` is not known here; CheckBoards fills
    // it in.
    return {.Address = board.Address,
            .Verdict = status.Verdict ? VerdictLabel(*status.Verdict) : "none",
            .Present = status.Present,
            .Reads = 0,
            .MismatchedReads = status.MismatchTicks,
            .ReadErrors = status.ReadErrors,
            .Registers = registers,
            .Report = BoardText(board.Address, BoardReport(board))};
}

// Adds what `board`'s last read changed to `registers`, in offset order.
void Gather(const TWatchedBoard& board, std::vector<TCheckedRegister>& registers) {
    for (const TDwordChange& change :
         ChangedDwords(board.Record.LastRead, board.Baseline, board.WatchMask)) {
        // The first entry at or past the change's offset is either the same register or the place
        // to insert it, which keeps the list sorted. With entries at 0x04 and 0x10, a change at
        // 0x08 goes in before 0x10.
        const auto at = std::find_if(registers.begin(), registers.end(),
                                     [&](const auto& r) { return r.Offset >= change.Offset; });
        if (at != registers.end() && at->Offset == change.Offset) {
            // `Now` is from the latest read that differed, while `Changed` collects the bits of
            // all of them: 0x01 in one read and 0x04 in a later one give 0x05. A bit that went
            // back in between thus stays reported.
            at->Now = change.Now;
            at->Changed |= change.Changed;
        } else {
            // The insertion may invalidate `at`, so each change searches anew. The name stays
            // empty until Judged gives it.
            registers.insert(at, {change.Offset, change.Snapshot, change.Now, change.Changed, {}});
        }
    }
}

// Always eight digits, without a prefix: 0x10 becomes "00000010".
QString Hex(uint32_t value) {
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

} // namespace

QByteArray CheckJson(const TCheckResult& result) {
    QJsonArray boards;
    for (const TCheckedBoard& board : result.Boards) {
        QJsonArray registers;
        // The offset is a JSON number, but the register values are hex strings, as Hex writes
        // them.
        for (const TCheckedRegister& r : board.Registers)
            registers.append(QJsonObject{{"offset", int(r.Offset)},
                                         {"name", r.Name},
                                         {"snapshot", Hex(r.Snapshot)},
                                         {"now", Hex(r.Now)},
                                         {"changed", Hex(r.Changed)}});
        boards.append(
            QJsonObject{{"address", QString::fromStdString(PciAddressText(board.Address))},
                        {"verdict", QString::fromStdString(board.Verdict)},
                        {"present", board.Present},
                        {"reads", board.Reads},
                        {"mismatched_reads", qint64(board.MismatchedReads)},
                        {"read_errors", qint64(board.ReadErrors)},
                        {"registers", registers},
                        {"report", board.Report}});
    }
    // "baseline" is null when no file was given, so the key is there in every document. "error"
    // differs: it is added only when there is something to say.
    QJsonObject document{{"verdict", QString::fromStdString(result.Verdict)},
                         {"scan_outcome", QString::fromStdString(result.Outcome)},
                         {"compared_with", result.Baseline.empty() ? QStringLiteral("snapshot")
                                                                   : QStringLiteral("baseline")},
                         {"baseline", result.Baseline.empty()
                                          ? QJsonValue()
                                          : QJsonValue(QString::fromStdString(result.Baseline))},
                         {"reads", result.Reads},
                         {"interval_ms", result.IntervalMs},
                         {"boards", boards}};
    if (!result.Error.isEmpty())
        document.insert(QStringLiteral("error"), result.Error);
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

QString CheckText(const TCheckResult& result) {
    // No board judged: an unusable input, or no board at all; the one line says which.
    if (!result.Error.isEmpty())
        return result.Error + QLatin1Char('\n');
    QString text;
    int differing = 0;
    for (const TCheckedBoard& board : result.Boards) {
        text += board.Report + QStringLiteral("\n\n");
        // Counts boards, not reads: one with three mismatched reads adds 1.
        differing += board.MismatchedReads > 0 ? 1 : 0;
    }
    return text + QStringLiteral("%1 board(s) checked with %2 read(s) each: %3.\n")
                      .arg(result.Boards.size())
                      .arg(result.Reads)
                      .arg(differing == 0 ? QStringLiteral("all OK")
                                          : QStringLiteral("%1 differ(s)").arg(differing));
}

std::string LspciDumpText(TConfigAddress address, const TConfigSnapshot& snapshot) {
    char line[64];
    // Dword 0 holds the vendor ID in its low half and the device ID in its high half, so
    // 0x56781234 is written "1234:5678".
    std::snprintf(line, sizeof line, "%02x:%02x.%x Quarnel %04x:%04x (morvane-watch --dump)\n",
                  BusOf(address), DeviceOf(address), FunctionOf(address), snapshot[0] & 0xFFFFu,
                  snapshot[0] >> 16);
    std::string text = line;
    // 16 rows of 16 bytes cover the first 256 bytes, which are 64 dwords of the snapshot.
    for (unsigned row = 0; row < 16; ++row) {
        std::snprintf(line, sizeof line, "%02x:", row * 16);
        text += line;
        for (unsigned byte = 0; byte < 16; ++byte) {
            const unsigned at = row * 16 + byte;
            // The lowest byte of a dword comes first, as in configuration space. Byte 0x06 is in
            // dword 1, shifted by 16: with 0x00100006 there, bytes 0x04 to 0x07 are written "06 00
            // 10 00".
            std::snprintf(line, sizeof line, " %02x", (snapshot[at / 4] >> (8 * (at % 4))) & 0xFFu);
            text += line;
        }
        text += '\n';
    }
    // The blank line ends this board's block, so that several dumps can follow one another.
    return text + '\n';
}

int CheckBoards(const TWatchOptions& options) {
    // The journal is kept in memory, so that `finish` can pick the faults out of it when the
    // command ends.
    std::ostringstream journalText;
    TJournal journal(journalText);
    // The verdict starts as "ok" and is replaced on the paths that find otherwise. The two numbers
    // are dereferenced unchecked, so the options must already hold values valid for these ranges.
    TCheckResult result{.Verdict = "ok",
                        .Outcome = {},
                        .Baseline = options.Baseline,
                        .Reads = *WholeNumberOf(options.Reads, 1, MaxCheckReads, DefaultCheckReads),
                        .IntervalMs = *WholeNumberOf(options.Interval, 0, MaxCheckIntervalMs,
                                                     DefaultCheckIntervalMs),
                        .Boards = {},
                        .Error = {}};
    // `result` is captured by reference and printed as it is at the call, so verdict and error
    // must be set first. Faults go to standard error, which leaves standard output to the report
    // alone, as JSON needs.
    const auto finish = [&](int status) {
        TellErrors(journalText.str());
        if (options.Json)
            std::cout << CheckJson(result).toStdString();
        else
            std::cout << CheckText(result).toStdString();
        return status;
    };
    TWatcher watcher(journal);
    if (!options.Baseline.empty()) {
        TSavedBaseline saved;
        // Done before discovery, so an unusable file ends the command without a scan. The reason
        // is put into `result.Error`, which the report then gives.
        if (const int status = ReadReference(options.Baseline, journal, saved, &result.Error);
            status != EX_OK) {
            result.Verdict = "unusable_baseline";
            return finish(status);
        }
        watcher.CompareWith(saved);
    }
    if (const int status = CheckBusFile(options.Sim, journal, &result.Error); status != EX_OK) {
        result.Verdict = "unreadable_bus_file";
        return finish(status);
    }
    const TFound found = FindBoards(options, watcher);
    // Set before the status is looked at, so that a report about no board also says how the scan
    // ended.
    result.Outcome = OutcomeLabel(watcher.State().Outcome);
    if (found.Status == EX_OSERR)
        return found.Status;
    if (found.Status != EX_OK) {
        result.Verdict = "no_board";
        result.Error = NoBoardText(options, watcher);
        return finish(found.Status);
    }
    // The first read of each board was made when it was found; the others follow, every board
    // at each.
    std::vector<std::vector<TCheckedRegister>> registers(watcher.Boards().size());
    // There is a list for each of the watcher's boards, chosen or not, so that `i` fits both. They
    // are sized once, so the boards must keep their number and order until the end.
    const auto gather = [&] {
        for (const std::size_t i : found.Chosen)
            Gather(watcher.Boards()[i], registers[i]);
    };
    gather();
    // Starts at 1 because discovery made the first read, gathered just above: 5 reads take 4 waits
    // and 4 ticks, and a single read takes none.
    for (int read = 1; read < result.Reads; ++read) {
        std::this_thread::sleep_for(std::chrono::milliseconds(result.IntervalMs));
        watcher.Tick();
        // Needed after each tick, since a board keeps only its last read and a difference seen in
        // an earlier one would be lost.
        gather();
    }
    bool differs = false;
    for (const std::size_t i : found.Chosen) {
        TCheckedBoard board = Judged(watcher.Boards()[i], watcher.State().Boards[i], registers[i]);
        board.Reads = result.Reads;
        // A read that failed counts like a mismatch here, as such a board cannot be called OK.
        differs = differs || board.MismatchedReads > 0 || board.ReadErrors > 0;
        result.Boards.push_back(std::move(board));
    }
    if (differs)
        result.Verdict = "differs";
    return finish(differs ? CheckDiffers : CheckAllOK);
}

// Standard output carries nothing but the dumps, so that it can be saved as a file; errors go to
// standard error.
int DumpBoards(const TWatchOptions& options) {
    std::ostringstream journalText;
    TJournal journal(journalText);
    if (const int status = CheckBusFile(options.Sim, journal); status != EX_OK) {
        TellErrors(journalText.str());
        return status;
    }
    TWatcher watcher(journal);
    const TFound found = FindBoards(options, watcher);
    // Before the status is looked at, so that the scan's faults are told whether or not a board
    // was found.
    TellErrors(journalText.str());
    if (found.Status == EX_OSERR)
        return found.Status;
    if (found.Status != EX_OK) {
        std::cerr << "morvane-watch: " << NoBoardText(options, watcher).toStdString() << '\n';
        return found.Status;
    }
    // What is written is the snapshot the board is compared with, not a later read; no tick is
    // made here.
    for (const std::size_t i : found.Chosen)
        std::cout << LspciDumpText(watcher.Boards()[i].Address, watcher.Boards()[i].Baseline);
    return EX_OK;
}
