// SPDX-License-Identifier: MIT
#include "MetricsText.h"

#include "LinkMetrics.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace {

// The head of one metric family.
void Family(std::string& text, const char* name, const char* type, const char* help) {
    // The help text is written as it stands, so it must hold no line break or backslash: the
    // format wants both escaped.
    text += std::string("# HELP ") + name + ' ' + help + '\n';
    text += std::string("# TYPE ") + name + ' ' + type + '\n';
}

// `series` is the whole left side of the line, braces and labels included, such as
// `morvane_boards_watched` or `morvane_board_present{address="0000:00:03.0"}`. Nothing is escaped
// here either. The caller writes the family's head first, then all its samples together.
void Sample(std::string& text, const std::string& series, const std::string& value) {
    text += series + ' ' + value + '\n';
}

std::string Flag(bool value) {
    return value ? "1" : "0";
}

// These texts are also the "verdict" of each board in CheckJson's output, so a changed label
// changes both the series that alerts select and what a script reads from the check.
const std::pair<THealthVerdict, const char*> VerdictLabels[] = {
    {THealthVerdict::OK, "ok"},
    {THealthVerdict::Mismatch, "mismatch"},
    {THealthVerdict::BackToOK, "back_to_ok"},
};

// CheckBoards takes its "scan_outcome" from the same table.
const std::pair<TScanOutcome, const char*> OutcomeLabels[] = {
    {TScanOutcome::Scanning, "scanning"},  {TScanOutcome::Found, "found"},
    {TScanOutcome::NotFound, "not_found"}, {TScanOutcome::NoBuses, "no_buses"},
    {TScanOutcome::Halted, "halted"},
};

} // namespace

const char* VerdictLabel(THealthVerdict verdict) {
    for (const auto& [each, label] : VerdictLabels)
        if (each == verdict)
            return label;
    // Reached only for a value without a row in the table. An empty text rather than a null
    // pointer, since the callers build a std::string from the result.
    return "";
}

const char* OutcomeLabel(TScanOutcome outcome) {
    for (const auto& [each, label] : OutcomeLabels)
        if (each == outcome)
            return label;
    return "";
}

std::string PciAddressText(TConfigAddress address) {
    // The longest address, "0000:ff:1f.7", takes 12 characters and the terminating null.
    char text[16];
    // The domain is fixed text, as TConfigAddress is read here for bus, device and function only.
    // Bus 0, device 3, function 0 gives "0000:00:03.0".
    std::snprintf(text, sizeof text, "0000:%02x:%02x.%x", BusOf(address), DeviceOf(address),
                  FunctionOf(address));
    return text;
}

std::string UnixSecondsText(THealthTime moment) {
    // NotYet stands for no moment at all, so it is caught before any arithmetic is done on it.
    if (moment == NotYet)
        return "0";
    // 1765843200250 ms splits into 1765843200 and 250, written "1765843200.250". The padding to
    // three digits matters: 5 ms past the second must become ".005", not ".5".
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    char text[32];
    // Whole numbers only, so that no locale's decimal separator can get in.
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

std::string MetricsText(const TWatchState& state, uint64_t textfileWriteErrors,
                        uint64_t journalLinesDropped) {
    std::string text;
    Family(text, "morvane_board_found", "gauge",
           "Whether a Quarnel board was found and is watched (1) or not (0).");
    Sample(text, "morvane_board_found", Flag(state.BoardFound()));
    Family(text, "morvane_boards_watched", "gauge", "How many Quarnel boards are watched.");
    Sample(text, "morvane_boards_watched", std::to_string(state.Boards.size()));
    Family(text, "morvane_boards_present", "gauge",
           "How many watched boards answered as a Quarnel in their last read.");
    // Boards that are watched but gone from the bus are not counted. The number serves twice: as
    // the gauge below, and as what the expected number is compared with.
    const auto present = std::count_if(state.Boards.begin(), state.Boards.end(),
                                       [](const TBoardStatus& board) { return board.Present; });
    Sample(text, "morvane_boards_present", std::to_string(present));
    // Without an expected number neither family is written, so an absent series means that nothing
    // was asked for, not that 0 boards are expected.
    if (state.Expected) {
        Family(text, "morvane_boards_expected", "gauge",
               "How many Quarnel boards the machine should have (--expect).");
        Sample(text, "morvane_boards_expected", std::to_string(*state.Expected));
        // With 3 expected and 2 present, the sample is 1. With as many present as expected, or
        // more, the family is left out, so the difference written is above zero.
        if (*state.Expected > present) {
            Family(text, "morvane_boards_missing", "gauge",
                   "How many of the boards --expect names do not answer; written only while "
                   "one or more is missing.");
            Sample(text, "morvane_boards_missing", std::to_string(*state.Expected - present));
        }
    }

    // One series a board in each family, labelled with its address.
    const auto perBoard = [&](const char* name, const char* type, const char* help,
                              const auto& value) {
        // Returns before the head is written, so that no HELP and TYPE lines stand without a
        // sample.
        if (state.Boards.empty())
            return;
        Family(text, name, type, help);
        for (const TBoardStatus& board : state.Boards)
            Sample(text, std::string(name) + "{address=\"" + PciAddressText(board.Address) + "\"}",
                   value(board));
    };
    // The value is constant; what the series tells is in its label.
    perBoard("morvane_board_info", "gauge",
             "A watched board's PCI address (domain:bus:device.function).",
             [](const TBoardStatus&) { return std::string("1"); });
    perBoard("morvane_board_present", "gauge",
             "Whether the board's last read answered as a Quarnel (1) or its function is gone "
             "from the bus (0).",
             [](const TBoardStatus& board) { return Flag(board.Present); });
    // A state's series is written for its value now only, so that an alert on one value
    // selects the boards that have it rather than every board's.
    const bool anyVerdict =
        std::any_of(state.Boards.begin(), state.Boards.end(),
                    [](const TBoardStatus& board) { return board.Verdict.has_value(); });
    // Not done with perBoard, which gives every board a sample and knows the address label only.
    // Here a board may have no verdict yet, and the head must be left out when that is so for all
    // of them.
    if (anyVerdict) {
        Family(text, "morvane_health", "gauge",
               "The verdict of the last comparison with the snapshot, as the label of one "
               "series of value 1 (none before the first comparison).");
        for (const TBoardStatus& board : state.Boards)
            if (board.Verdict)
                Sample(text,
                       "morvane_health{address=\"" + PciAddressText(board.Address) +
                           "\",verdict=\"" + VerdictLabel(*board.Verdict) + "\"}",
                       "1");
    }
    perBoard("morvane_mismatch_ticks_total", "counter",
             "Comparisons whose read differed from the snapshot in a watched bit.",
             [](const TBoardStatus& board) { return std::to_string(board.MismatchTicks); });
    perBoard("morvane_mismatched_dwords", "gauge",
             "Watched dwords that differed from the snapshot in the last read.",
             [](const TBoardStatus& board) { return std::to_string(board.MismatchedDwords); });
    perBoard("morvane_snapshot_timestamp_seconds", "gauge",
             "When the snapshot was taken, in Unix seconds.",
             [](const TBoardStatus& board) { return UnixSecondsText(board.SnapshotAt); });
    // The series is there from the moment a board is watched: UnixSecondsText turns NotYet into 0.
    perBoard("morvane_last_read_timestamp_seconds", "gauge",
             "When the board was last read whole for a comparison, in Unix seconds (0: not yet).",
             [](const TBoardStatus& board) { return UnixSecondsText(board.LastReadAt); });
    perBoard("morvane_last_mismatch_timestamp_seconds", "gauge",
             "When a read last differed from the snapshot, in Unix seconds (0: not yet).",
             [](const TBoardStatus& board) { return UnixSecondsText(board.LastMismatchAt); });
    perBoard("morvane_read_errors_total", "counter", "Comparisons that failed with a fault.",
             [](const TBoardStatus& board) { return std::to_string(board.ReadErrors); });

    // The families from here to the dropped journal lines do not depend on a board, so they are
    // written even when none is watched.
    Family(text, "morvane_scan_errors_total", "counter",
           "Scans for boards that a fault halted, at the start and when looking again.");
    Sample(text, "morvane_scan_errors_total", std::to_string(state.ScanErrors));
    Family(text, "morvane_scan_outcome", "gauge",
           "Where the scan for boards stands, as the label of one series of value 1.");
    Sample(text,
           std::string("morvane_scan_outcome{outcome=\"") + OutcomeLabel(state.Outcome) + "\"}",
           "1");
    Family(text, "morvane_baseline_from_file", "gauge",
           "Whether the watched bits are compared with a saved baseline file (1) or with the "
           "snapshot taken when each board was found (0).");
    Sample(text, "morvane_baseline_from_file", Flag(state.BaselineFromFile));
    // This count and the next come from the caller, as they are not part of the watch state.
    Family(text, "morvane_textfile_write_errors_total", "counter",
           "Writes of this file that failed (told by the next one that succeeds).");
    Sample(text, "morvane_textfile_write_errors_total", std::to_string(textfileWriteErrors));
    Family(text, "morvane_journal_lines_dropped_total", "counter",
           "Journal lines left out because the journal could not take them at once.");
    Sample(text, "morvane_journal_lines_dropped_total", std::to_string(journalLinesDropped));

    // What each board's last read says of its link and power state.
    std::vector<TBoardRead> reads;
    // A board not yet read whole has nothing to decode and is skipped. The others are passed as
    // pointers into `state`, which must therefore stay unchanged until the families are built.
    for (const TBoardStatus& board : state.Boards)
        if (board.LastReadAt != NotYet)
            reads.push_back({PciAddressText(board.Address), &board.LastRead});
    for (const TBoardFamily& family : LinkAndPowerFamilies(reads)) {
        Family(text, family.Name, "gauge", family.Help.c_str());
        // The labels come without braces, which are added here. The parentheses make '{' join a
        // std::string first; without them it would be added to the `const char*` name as a number
        // and move the pointer.
        for (const TBoardSample& sample : family.Samples)
            Sample(text, family.Name + ('{' + sample.Labels) + '}', sample.Value);
    }
    return text;
}
