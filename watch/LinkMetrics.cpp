// SPDX-License-Identifier: MIT
#include "LinkMetrics.h"

#include "pci/LinkState.h"

#include <cmath>
#include <optional>

namespace {

// How to join them with node_exporter's series, whose labels split the address in four.
constexpr const char* JoinHint =
    " To join node_exporter's node_pcidevice_* series on(instance, address), make their address "
    "with label_replace(label_join(SERIES, \"address\", \":\", \"segment\", \"bus\", "
    "\"device\", \"function\"), \"address\", \"$1.$2\", \"address\", \"(.*):(.)\").";

// Rates in transfers per second, as whole numbers: 2.5 GT/s is 2500000000.
std::optional<std::string> TransfersText(std::optional<double> gigatransfers) {
    // No rate stays no value, so that the caller leaves the sample out instead of reporting 0.
    if (!gigatransfers)
        return std::nullopt;
    // Rounded to an integer first, because std::to_string of a double would append six decimals.
    return std::to_string(std::llround(*gigatransfers * 1e9));
}

// Slower than Link Capabilities allow (where both speeds have a rate), or narrower: a link that
// is down reads width 0.
bool Degraded(const TLinkState& link) {
    // Without both rates the speed cannot count as slower, and the width alone decides: 4 lanes of
    // a possible 8 are degraded at any speed.
    const bool slower = link.CurrentSpeed && link.MaxSpeed && *link.CurrentSpeed < *link.MaxSpeed;
    return slower || link.CurrentWidth < link.MaxWidth;
}

} // namespace

// Gathers samples board by board into one family per metric, then returns the families that got
// any. Each board's Read must be set, since it is dereferenced without a test.
std::vector<TBoardFamily> LinkAndPowerFamilies(const std::vector<TBoardRead>& boards) {
    // The order here has to match that of `values` in the loop below, which pairs the two by
    // index.
    TBoardFamily link[] = {
        {"morvane_current_link_transfers_per_second",
         "Speed of the board's PCI Express link now, in transfers per second (T/s), from Link "
         "Status.",
         {}},
        {"morvane_current_link_width",
         "Width of the board's PCI Express link now (number of lanes), from Link Status.",
         {}},
        {"morvane_max_link_transfers_per_second",
         "Highest speed of the board's PCI Express link, in transfers per second (T/s), from Link "
         "Capabilities.",
         {}},
        {"morvane_max_link_width",
         "Widest the board's PCI Express link can be (number of lanes), from Link Capabilities.",
         {}},
    };
    TBoardFamily degraded{
        "morvane_link_degraded",
        "1 while the board's PCI Express link runs slower or narrower than its Link "
        "Capabilities allow; left out otherwise.",
        {}};
    TBoardFamily power{"morvane_power_state",
                       "The board's power state from its Power Management capability, as the "
                       "label of one series of value 1.",
                       {}};
    for (const TBoardRead& board : boards) {
        const std::string address = "address=\"" + board.Address + '"';
        // A board without a link state adds nothing to the link families, but its power state is
        // still looked at.
        if (const auto state = LinkOf(*board.Read)) {
            const std::optional<std::string> values[] = {
                TransfersText(state->CurrentSpeed), std::to_string(state->CurrentWidth),
                TransfersText(state->MaxSpeed), std::to_string(state->MaxWidth)};
            // A speed without a rate skips its own sample only; the widths always have a value.
            for (std::size_t i = 0; i < std::size(link); ++i)
                if (values[i])
                    link[i].Samples.push_back({address, *values[i]});
            if (Degraded(*state))
                degraded.Samples.push_back({address, "1"});
        }
        // Only the state now, so that an alert on a low one selects the boards in it.
        if (const auto now = PowerStateOf(*board.Read))
            power.Samples.push_back(
                {address + ",state=\"" + PowerStateName(*now).toStdString() + '"', "1"});
    }
    // The families come out in a fixed order: link, degraded, power. One without samples is left
    // out, its help text included.
    std::vector<TBoardFamily> families;
    for (TBoardFamily& family : link)
        if (!family.Samples.empty())
            families.push_back(std::move(family));
    // Through pointers, because the elements of a braced list are const and moving from them would
    // copy.
    for (TBoardFamily* family : {&degraded, &power})
        if (!family->Samples.empty())
            families.push_back(std::move(*family));
    // Added last, so that it reaches just the families returned; the hint's leading space parts it
    // from the text before.
    for (TBoardFamily& family : families)
        family.Help += JoinHint;
    return families;
}
