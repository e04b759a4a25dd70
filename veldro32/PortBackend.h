// SPDX-License-Identifier: MIT
// What the emulated Mechanism #1 bridge needs from the thing behind it: configuration dwords.
#pragma once

#include "VELDRO32.h"

#include <cstdint>

namespace veldro32 {

// A function's place on the bus as CONFIG_ADDRESS names it.
struct FunctionAddress {
    uint8_t bus = 0;
    uint8_t device = 0;   // 0-31
    uint8_t function = 0; // 0-7
    friend bool operator==(const FunctionAddress&, const FunctionAddress&) = default;
};

// A function's address packed as bits 23-8 of CONFIG_ADDRESS hold it: bus in bits 15-8, device
// in bits 7-3, function in bits 2-0.
constexpr uint16_t Packed(FunctionAddress where) {
    return static_cast<uint16_t>(where.bus << 8 | (where.device & 0x1F) << 3 |
                                 (where.function & 7));
}
constexpr FunctionAddress Unpacked(uint16_t packed) {
    return {static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>((packed >> 3) & 0x1F),
            static_cast<uint8_t>(packed & 7)};
}

class PortBackend {
  public:
    virtual ~PortBackend() = default;
    // Called before every port access, read or write; a backend may raise a fault here.
    virtual void BeginAccess() {}
    // Configuration dword `reg` (0-63) of a function: AllOnes where no function answers.
    virtual uint32_t ReadConfigDword(FunctionAddress where, unsigned reg) = 0;
};

} // namespace veldro32
