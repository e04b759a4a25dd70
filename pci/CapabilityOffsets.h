// SPDX-License-Identifier: MIT
// Where registers sit within their capability, and the PCI Express port types that decide which
// of them a function has: the one place both the register tables and the link and power state
// read them from.
#pragma once

#include <cstdint>

namespace express {
// Offsets within the PCI Express capability.
constexpr unsigned Capabilities = 0x02;
constexpr unsigned LinkCapabilities = 0x0C;
constexpr unsigned LinkStatus = 0x12;

// The Device/Port Type field of PCI Express Capabilities (bits 7:4).
constexpr unsigned PortTypeShift = 4;
enum TPortType : uint8_t {
    RootPort = 0x4,
    DownstreamPort = 0x6,
    IntegratedEndpoint = 0x9,
    EventCollector = 0xA,
};
} // namespace express

namespace powermanagement {
// Offset within the Power Management capability.
constexpr unsigned Pmcsr = 0x04;
} // namespace powermanagement
