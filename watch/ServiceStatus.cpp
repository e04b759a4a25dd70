// SPDX-License-Identifier: MIT
#include "ServiceStatus.h"

#include "MetricsText.h"

std::string ServiceStatusText(const TWatchState& state) {
    switch (state.Outcome) {
    case TScanOutcome::Scanning:
        return "Scanning for the Quarnel board";
    case TScanOutcome::NotFound:
        return "No board: the Quarnel was not found";
    case TScanOutcome::NoBuses:
        return "No board: no PCI buses were found";
    case TScanOutcome::Halted:
        return "No board: the scan halted on a read fault";
    case TScanOutcome::Found:
        break;
    }
    const std::string board = "the Quarnel at " + PciAddressText(state.Address);
    const std::string reference = state.BaselineFromFile ? "the baseline file" : "its snapshot";
    if (!state.Verdict)
        return "Watching " + board;
    switch (*state.Verdict) {
    case THealthVerdict::OK:
        break;
    case THealthVerdict::Mismatch:
        return "Mismatch: " + std::to_string(state.MismatchedDwords) +
               (state.MismatchedDwords == 1 ? " watched dword of " + board + " differs from "
                                            : " watched dwords of " + board + " differ from ") +
               reference;
    case THealthVerdict::BackToOK:
        return "Back to OK: " + board + " matches " + reference + " again after a mismatch";
    }
    return "OK: " + board + " matches " + reference;
}
