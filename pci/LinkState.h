// SPDX-License-Identifier: MIT
// The link and the power state of a function, as its PCI Express and Power Management
// capabilities report them in one snapshot.
#pragma once

#include "ConfigSpace.h"

#include <QString>

#include <cstdint>
#include <optional>

struct TLinkState {
    std::optional<double> CurrentSpeed; // GT/s; none for a code no speed is assigned to
    unsigned CurrentWidth;              // lanes
    std::optional<double> MaxSpeed;     // GT/s
    unsigned MaxWidth;                  // lanes
};

// From Link Capabilities and Link Status; none without a PCI Express capability or for a port
// type without a link (Root Complex Integrated Endpoint, Root Complex Event Collector).
std::optional<TLinkState> LinkOf(const TConfigSnapshot& snapshot);

// The speed of a Link Speed code: 1 = 2.5 GT/s, 2 = 5, 3 = 8, 4 = 16, 5 = 32, 6 = 64.
std::optional<double> LinkSpeedOf(unsigned code);

// "8 GT/s", "2.5 GT/s"; "unknown speed (code 7)".
QString LinkSpeedText(unsigned code);

enum class TPowerState : uint8_t { D0, D1, D2, D3hot };

// From the Power Management capability's PMCSR; none without one.
std::optional<TPowerState> PowerStateOf(const TConfigSnapshot& snapshot);

// "D0", "D1", "D2", "D3hot".
QString PowerStateName(TPowerState state);
