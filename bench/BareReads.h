// SPDX-License-Identifier: MIT
// The floor for discovery: the configuration reads it makes, in a plain loop.
#pragma once

#include "VELDRO32.h"
#include "pci/ConfigSpace.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The reads discovery makes, in its order: dword 0 of devices 0..31 of every bus until one
// answers, then dword 0 of devices 0..31 of every bus that answered. Returns their number.
inline std::size_t BareReads() {
    std::vector<uint8_t> buses;
    std::size_t reads = 0;
    for (unsigned bus = 0; bus < 256; ++bus) {
        for (unsigned device = 0; device < 32; ++device) {
            ++reads;
            if (ReadConfigDword(ConfigAddressOf(bus, device), 0) != veldro32::AllOnes) {
                buses.push_back(static_cast<uint8_t>(bus));
                break;
            }
        }
    }
    for (uint8_t bus : buses) {
        for (unsigned device = 0; device < 32; ++device) {
            ++reads;
            ReadConfigDword(ConfigAddressOf(bus, device), 0);
        }
    }
    return reads;
}
