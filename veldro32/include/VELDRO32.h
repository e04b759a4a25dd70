// SPDX-License-Identifier: MIT
// The port-I/O library, libveldro32.so: one 32-bit access to one I/O port per call.
// The library emulates a PCI Configuration Mechanism #1 host bridge (ports 0xCF8 and 0xCFC);
// failures arrive as exceptions derived from std::exception (VeldroErrors.h).
#pragma once

#include "VeldroExport.h"

#include <cstdint>

VELDRO32_EXPORT void OutPortL(uint32_t Port, uint32_t Value);
VELDRO32_EXPORT uint32_t InPortL(uint32_t Port);

namespace veldro32 {

// What a configuration read gives where no function answers.
constexpr uint32_t AllOnes = 0xFFFFFFFFu;

} // namespace veldro32
