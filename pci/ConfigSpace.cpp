// SPDX-License-Identifier: MIT
#include "ConfigSpace.h"

#include "VELDRO32.h"

uint32_t ReadConfigDword(TConfigAddress Address, uint8_t Offset) {
    OutPortL(ConfigAddressPort, ConfigAddressValue(Address, Offset));
    return InPortL(ConfigDataPort);
}

void ReadConfigSpace(TConfigAddress Address, TConfigSnapshot& Snapshot) {
    for (unsigned i = 0; i < Snapshot.size(); ++i)
        Snapshot[i] = ReadConfigDword(Address, static_cast<uint8_t>(4 * i));
}
