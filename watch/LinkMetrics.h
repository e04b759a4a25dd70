// SPDX-License-Identifier: MIT
// The board's PCI Express link and power state as metric families, decoded from a read the
// watcher made anyway: named, and in the units, as node_exporter's pcidevice collector has them,
// so that the two can be joined.
#pragma once

#include "pci/ConfigSpace.h"

#include <string>
#include <vector>

struct TBoardSample {
    std::string Labels; // beyond the board's address: `state="D0"`, or empty
    std::string Value;
};

struct TBoardFamily {
    const char* Name;
    std::string Help;
    std::vector<TBoardSample> Samples;
};

// The link's four gauges where `read` holds a PCI Express capability with a link, the power
// state's where it holds a Power Management capability; nothing of a capability it lacks (a
// board that reads all ones has none). A speed whose code is assigned no rate is left out.
std::vector<TBoardFamily> LinkAndPowerFamilies(const TConfigSnapshot& read);
