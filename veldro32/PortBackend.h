// SPDX-License-Identifier: MIT
// What the emulated Mechanism #1 bridge needs from the thing behind it: configuration dwords.
#pragma once

#include <cstdint>

namespace veldro32 {

// A function's place on the bus as CONFIG_ADDRESS names it.
struct FunctionAddress {
    uint8_t bus = 0;
    uint8_t device = 0;   // 0-31
    uint8_t function = 0; // 0-7
    friend bool operator==(const FunctionAddress&, const FunctionAddress&) = default;
};

class PortBackend {
  public:
    virtual ~PortBackend() = default;
    // Called before every port access, read or write; a backend may raise a fault here.
    virtual void BeginAccess() {}
    // Configuration dword `reg` (0-63) of a function: all ones where no function answers.
    virtual uint32_t ReadConfigDword(FunctionAddress where, unsigned reg) = 0;
};

} // namespace veldro32
