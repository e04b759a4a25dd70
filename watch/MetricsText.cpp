// SPDX-License-Identifier: MIT
#include "MetricsText.h"

#include "LinkMetrics.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace {

// The head of one metric family.
void Family(std::string& text, const char* name, const char* type, const char* help) {
    text += std::string("# HELP ") + name + ' ' + help + '\n';
    text += std::string("# TYPE ") + name + ' ' + type + '\n';
}

void Sample(std::string& text, const std::string& series, const std::string& value) {
    text += series + ' ' + value + '\n';
}

std::string Flag(bool value) {
    return value ? "1" : "0";
}

const std::pair<THealthVerdict, const char*> VerdictLabels[] = {
    {THealthVerdict::OK, "ok"},
    {THealthVerdict::Mismatch, "mismatch"},
    {THealthVerdict::BackToOK, "back_to_ok"},
};

const std::pair<TScanOutcome, const char*> OutcomeLabels[] = {
    {TScanOutcome::Scanning, "scanning"},  {TScanOutcome::Found, "found"},
    {TScanOutcome::NotFound, "not_found"}, {TScanOutcome::NoBuses, "no_buses"},
    {TScanOutcome::Halted, "halted"},
};

} // namespace

std::string PciAddressText(TConfigAddress address) {
    char text[16];
    std::snprintf(text, sizeof text, "0000:%02x:%02x.%x", BusOf(address), DeviceOf(address),
                  FunctionOf(address));
    return text;
}

std::string UnixSecondsText(THealthTime moment) {
    if (moment == NotYet)
        return "0";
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
           "Whether the Quarnel board was found and is watched (1) or not (0).");
    Sample(text, "morvane_board_found", Flag(state.BoardFound));
    if (state.BoardFound) {
        Family(text, "morvane_board_info", "gauge",
               "The watched board's PCI address (domain:bus:device.function).");
        Sample(text, "morvane_board_info{address=\"" + PciAddressText(state.Address) + "\"}", "1");
    }

    Family(text, "morvane_health", "gauge",
           "The verdict of the last comparison with the snapshot: 1 for the verdict now, 0 for "
           "the others (all 0 before the first comparison).");
    for (const auto& [verdict, label] : VerdictLabels)
        Sample(text, std::string("morvane_health{verdict=\"") + label + "\"}",
               Flag(state.Verdict == verdict));
    Family(text, "morvane_mismatch_ticks_total", "counter",
           "Comparisons whose read differed from the snapshot in a watched bit.");
    Sample(text, "morvane_mismatch_ticks_total", std::to_string(state.MismatchTicks));
    Family(text, "morvane_mismatched_dwords", "gauge",
           "Watched dwords that differed from the snapshot in the last read.");
    Sample(text, "morvane_mismatched_dwords", std::to_string(state.MismatchedDwords));

    Family(text, "morvane_snapshot_timestamp_seconds", "gauge",
           "When the snapshot was taken, in Unix seconds (0: not yet).");
    Sample(text, "morvane_snapshot_timestamp_seconds", UnixSecondsText(state.SnapshotAt));
    Family(text, "morvane_last_read_timestamp_seconds", "gauge",
           "When the board was last read whole for a comparison, in Unix seconds (0: not yet).");
    Sample(text, "morvane_last_read_timestamp_seconds", UnixSecondsText(state.LastReadAt));
    Family(text, "morvane_last_mismatch_timestamp_seconds", "gauge",
           "When a read last differed from the snapshot, in Unix seconds (0: not yet).");
    Sample(text, "morvane_last_mismatch_timestamp_seconds", UnixSecondsText(state.LastMismatchAt));

    Family(text, "morvane_read_errors_total", "counter",
           "Reads of the board that failed with a fault: one that halted the scan, and failed "
           "comparisons.");
    Sample(text, "morvane_read_errors_total", std::to_string(state.ReadErrors));
    Family(text, "morvane_scan_outcome", "gauge",
           "Where the scan for the board stands: 1 for the current outcome, 0 for the others.");
    for (const auto& [outcome, label] : OutcomeLabels)
        Sample(text, std::string("morvane_scan_outcome{outcome=\"") + label + "\"}",
               Flag(state.Outcome == outcome));
    Family(text, "morvane_baseline_from_file", "gauge",
           "Whether the watched bits are compared with a saved baseline file (1) or with the "
           "snapshot taken at the start (0).");
    Sample(text, "morvane_baseline_from_file", Flag(state.BaselineFromFile));
    Family(text, "morvane_textfile_write_errors_total", "counter",
           "Writes of this file that failed (told by the next one that succeeds).");
    Sample(text, "morvane_textfile_write_errors_total", std::to_string(textfileWriteErrors));
    Family(text, "morvane_journal_lines_dropped_total", "counter",
           "Journal lines left out because the journal could not take them at once.");
    Sample(text, "morvane_journal_lines_dropped_total", std::to_string(journalLinesDropped));

    // What the last read says of the board's link and power state.
    std::vector<TBoardRead> reads;
    if (state.BoardFound && state.LastReadAt != NotYet)
        reads.push_back({PciAddressText(state.Address), &state.LastRead});
    for (const TBoardFamily& family : LinkAndPowerFamilies(reads)) {
        Family(text, family.Name, "gauge", family.Help.c_str());
        for (const TBoardSample& sample : family.Samples)
            Sample(text, family.Name + ('{' + sample.Labels) + '}', sample.Value);
    }
    return text;
}
