// SPDX-License-Identifier: MIT
#include "PortRead.h"

#include "VELDRO32.h"
#include "pci/ConfigSpace.h"

// Writes the address port first, since that selects the dword the data port then returns; offsets
// wrap past 255.
uint32_t ReadPort(unsigned bus, unsigned device, unsigned function, unsigned offset) {
    const auto address = ConfigAddressOf(bus, device, function);
    OutPortL(ConfigAddressPort, ConfigAddressValue(address, uint8_t(offset)));
    return InPortL(ConfigDataPort);
}
