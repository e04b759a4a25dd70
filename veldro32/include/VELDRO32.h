// SPDX-License-Identifier: MIT
// The port-I/O library, libveldro32.so: one 32-bit access to one I/O port per call.
// The library emulates a PCI Configuration Mechanism #1 host bridge (ports 0xCF8 and 0xCFC);
// failures arrive as exceptions derived from std::exception (VeldroErrors.h).
//
// Its settings, read from the environment at the first port access:
//   VELDRO32_SIM=FILE       a simulated bus from an `lspci -xxx` dump, instead of the kernel's
//   VELDRO32_SYSFS=DIR      the kernel's per-function files under DIR (/sys/bus/pci/devices)
//   VELDRO32_OPENER_SOCKET=PATH
//                           a configuration space past the 64 bytes this process may read is
//                           asked of the opener listening at PATH (the service's
//                           morvane-watch-opener.socket), not of the opener beside the library,
//                           which a process under no_new_privs cannot start with its capability
#pragma once

#include "VeldroExport.h"

#include <cstdint>

VELDRO32_EXPORT void OutPortL(uint32_t Port, uint32_t Value);
VELDRO32_EXPORT uint32_t InPortL(uint32_t Port);

namespace veldro32 {

// What a configuration read gives where no function answers.
constexpr uint32_t AllOnes = 0xFFFFFFFFu;

} // namespace veldro32
