// SPDX-License-Identifier: MIT
// A configuration read through the bridge's ports, as the program makes it.
#pragma once

#include "PortBackend.h"

#include <cstdint>

// Dword `offset` (a byte offset, a multiple of 4) of bus:device.function.
uint32_t ReadPort(unsigned bus, unsigned device, unsigned function, unsigned offset);

// Configuration dword `reg` (0-63, not a byte offset) of a function.
inline uint32_t ReadPort(veldro32::FunctionAddress where, unsigned reg) {
    return ReadPort(where.bus, where.device, where.function, 4 * reg);
}
