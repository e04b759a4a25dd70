// SPDX-License-Identifier: MIT
#include "ConfigSpace.h"

#include "VELDRO32.h"

// Reads configuration dwords by paired port accesses: the address write selects the register that
// the data read returns, so that order must hold.
uint32_t ReadConfigDword(TConfigAddress address, uint8_t offset) {
    OutPortL(ConfigAddressPort, ConfigAddressValue(address, offset));
    return InPortL(ConfigDataPort);
}

void ReadConfigSpace(TConfigAddress address, TConfigSnapshot& snapshot) {
    for (unsigned i = 0; i < snapshot.size(); ++i)
        snapshot[i] = ReadConfigDword(address, static_cast<uint8_t>(4 * i));
}
