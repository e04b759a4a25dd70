// SPDX-License-Identifier: MIT
// The watcher's metrics in Prometheus's text exposition format (0.0.4), for node_exporter's
// textfile collector.
#pragma once

#include "WatchState.h"

#include <cstdint>
#include <string>

// Every series with its HELP and TYPE lines. Written by hand rather than with prometheus-cpp's
// text serializer: that would link a library of its own and build its registry of metric
// families each second, for a fixed set of a dozen series whose text is a few lines.
// The last two count what the watcher could not write: its metrics file, its journal lines.
std::string MetricsText(const TWatchState& state, uint64_t textfileWriteErrors,
                        uint64_t journalLinesDropped);

// The labels of morvane_health and morvane_scan_outcome: "back_to_ok", "not_found", …
const char* VerdictLabel(THealthVerdict verdict);
const char* OutcomeLabel(TScanOutcome outcome);

// The PCI address as Prometheus labels and lspci write it: "0000:00:03.0", lowercase hex.
std::string PciAddressText(TConfigAddress address);

// A moment as Unix seconds with milliseconds, "1765843200.250"; 0 for NotYet.
std::string UnixSecondsText(THealthTime moment);
