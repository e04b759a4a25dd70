// SPDX-License-Identifier: MIT
// One configuration dword of a function through the ports, as the program's reader makes it.
#pragma once

#include "PortBackend.h"
#include "VELDRO32.h"
#include "pci/ConfigSpace.h"

inline uint32_t ReadPort(veldro32::FunctionAddress where, unsigned reg) {
    const auto address = TConfigAddress(where.bus << 8 | where.device << 3 | where.function);
    OutPortL(ConfigAddressPort, ConfigAddressValue(address, uint8_t(4 * reg)));
    return InPortL(ConfigDataPort);
}
