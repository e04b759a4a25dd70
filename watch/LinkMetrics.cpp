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
    if (!gigatransfers)
        return std::nullopt;
    return std::to_string(std::llround(*gigatransfers * 1e9));
}

constexpr TPowerState PowerStates[] = {TPowerState::D0, TPowerState::D1, TPowerState::D2,
                                       TPowerState::D3hot};

} // namespace

std::vector<TBoardFamily> LinkAndPowerFamilies(const TConfigSnapshot& read) {
    std::vector<TBoardFamily> families;
    if (const auto link = LinkOf(read)) {
        const struct {
            const char* name;
            const char* help;
            std::optional<std::string> value;
        } gauges[] = {
            {"morvane_current_link_transfers_per_second",
             "Speed of the board's PCI Express link now, in transfers per second (T/s), from "
             "Link Status.",
             TransfersText(link->CurrentSpeed)},
            {"morvane_current_link_width",
             "Width of the board's PCI Express link now (number of lanes), from Link Status.",
             std::to_string(link->CurrentWidth)},
            {"morvane_max_link_transfers_per_second",
             "Highest speed of the board's PCI Express link, in transfers per second (T/s), from "
             "Link Capabilities.",
             TransfersText(link->MaxSpeed)},
            {"morvane_max_link_width",
             "Widest the board's PCI Express link can be (number of lanes), from Link "
             "Capabilities.",
             std::to_string(link->MaxWidth)},
        };
        for (const auto& gauge : gauges)
            if (gauge.value)
                families.push_back(
                    {gauge.name, gauge.help + std::string(JoinHint), {{{}, *gauge.value}}});
    }
    if (const auto power = PowerStateOf(read)) {
        TBoardFamily family{"morvane_power_state",
                            "The board's power state from its Power Management capability: 1 for "
                            "the state now, 0 for the others." +
                                std::string(JoinHint),
                            {}};
        for (const TPowerState state : PowerStates)
            family.Samples.push_back({"state=\"" + PowerStateName(state).toStdString() + '"',
                                      state == *power ? "1" : "0"});
        families.push_back(std::move(family));
    }
    return families;
}
