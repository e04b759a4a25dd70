// SPDX-License-Identifier: MIT
// A configuration read through the bridge's ports, as the program makes it.
#pragma once

#include <cstdint>

// Dword `offset` (a byte offset, a multiple of 4) of bus:device.function.
uint32_t ReadPort(unsigned bus, unsigned device, unsigned function, unsigned offset);
