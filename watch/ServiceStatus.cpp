// SPDX-License-Identifier: MIT
#include "ServiceStatus.h"

#include "MetricsText.h"

#include <algorithm>

namespace {

// How bad a verdict is, for the worst of the boards: none yet counts as OK.
int Weight(const std::optional<THealthVerdict>& verdict) {
    // An empty optional is unequal to every verdict, so these comparisons need no test for a value
    // first. The numbers only rank the verdicts, but ServiceStatusText switches on them too, so
    // change both together.
    if (verdict == THealthVerdict::Mismatch)
        return 2;
    if (verdict == THealthVerdict::BackToOK)
        return 1;
    return 0;
}

std::string OneBoard(const TWatchState& state, const TBoardStatus& status) {
    const std::string board = "the Quarnel at " + PciAddressText(status.Address);
    const std::string reference = state.BaselineFromFile ? "the baseline file" : "its snapshot";
    // Must come before the switch, which dereferences the verdict. A single board not judged yet
    // is told apart here, while among several it counts with the OK ones.
    if (!status.Verdict)
        return "Watching " + board;
    switch (*status.Verdict) {
    case THealthVerdict::OK:
        break;
    case THealthVerdict::Mismatch:
        return "Mismatch: " + std::to_string(status.MismatchedDwords) +
               (status.MismatchedDwords == 1 ? " watched dword of " + board + " differs from "
                                             : " watched dwords of " + board + " differ from ") +
               reference;
    case THealthVerdict::BackToOK:
        return "Back to OK: " + board + " matches " + reference + " again after a mismatch";
    }
    return "OK: " + board + " matches " + reference;
}

} // namespace

std::string ServiceStatusText(const TWatchState& state) {
    // Outcome matters only while there are no boards. Each case returns; an outcome added without
    // a case would fall through to the OK line at the end.
    if (state.Boards.empty())
        switch (state.Outcome) {
        case TScanOutcome::Scanning:
            return "Scanning for the Quarnel board";
        case TScanOutcome::NoBuses:
            return "No board: no PCI buses were found";
        case TScanOutcome::Halted:
            return "No board: the scan halted on a read fault";
        case TScanOutcome::NotFound:
        case TScanOutcome::Found:
            return "No board: the Quarnel was not found";
        }
    if (state.Boards.size() == 1)
        return OneBoard(state, state.Boards.front());
    int worst = 0;
    for (const TBoardStatus& board : state.Boards)
        worst = std::max(worst, Weight(board.Verdict));
    std::string addresses;
    std::size_t count = 0;
    // A second pass, because the worst weight is known only after the first. With weights 2, 0 and
    // 2, count ends at 2 and the text reads "Mismatch: 2 of 3 Quarnels (…, …) differ from …".
    for (const TBoardStatus& board : state.Boards)
        if (Weight(board.Verdict) == worst)
            addresses += (count++ == 0 ? "" : ", ") + PciAddressText(board.Address);
    const std::string of = std::to_string(count) + " of " + std::to_string(state.Boards.size()) +
                           " Quarnels (" + addresses + ")";
    const std::string reference = state.BaselineFromFile ? "the baseline file" : "their snapshots";
    switch (worst) {
    case 2:
        return "Mismatch: " + of + (count == 1 ? " differs from " : " differ from ") + reference;
    case 1:
        return "Back to OK: " + of + (count == 1 ? " matches " : " match ") + reference +
               " again after a mismatch";
    default:
        break;
    }
    // With a worst weight of 0 every board weighs 0, so count equals the number of boards and
    // "all" holds.
    return "OK: all " + std::to_string(count) + " Quarnels (" + addresses + ") match " + reference;
}
