// SPDX-License-Identifier: MIT
// The boards' PCI Express link and power state as metric families, decoded from reads the
// watcher made anyway: named, and in the units, as node_exporter's pcidevice collector has them,
// so that the two can be joined.
#pragma once

#include "pci/ConfigSpace.h"

#include <string>
#include <vector>

// A board's last whole read, and its address as its series label it ("0000:00:03.0").
struct TBoardRead {
    std::string Address;
    const TConfigSnapshot* Read;
};

struct TBoardSample {
    std::string Labels; // `address="0000:00:03.0"`, with `state="D0"` where the family has it
    std::string Value;
};

struct TBoardFamily {
    const char* Name;
    std::string Help;
    std::vector<TBoardSample> Samples; // at most one a board
};

// The link's four gauges for each read that holds a PCI Express capability with a link, and
// morvane_link_degraded for those whose link runs below its capabilities; the power state now
// for each that holds a Power Management capability. A family no board has is left out, and so
// is a board's sample where its read lacks the capability (a board that reads all ones has
// none). A speed whose code is assigned no rate is left out too.
std::vector<TBoardFamily> LinkAndPowerFamilies(const std::vector<TBoardRead>& boards);
