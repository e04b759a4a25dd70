// SPDX-License-Identifier: MIT
// Reading configuration registers by PCI Configuration Mechanism #1.
#pragma once

#include <array>
#include <cstdint>

// Bus in bits 15-8, device in bits 7-3, function in bits 2-0.
using TConfigAddress = uint16_t;

constexpr int BusOf(TConfigAddress address) {
    return address >> 8;
}
constexpr int DeviceOf(TConfigAddress address) {
    return (address >> 3) & 0x1F;
}
constexpr int FunctionOf(TConfigAddress address) {
    return address & 0x07;
}
constexpr TConfigAddress ConfigAddressOf(unsigned bus, unsigned device, unsigned function = 0) {
    return static_cast<TConfigAddress>(bus << 8 | device << 3 | function);
}

// The first 256 bytes of a function's configuration space: element i is the dword at offset 4*i.
using TConfigSnapshot = std::array<uint32_t, 64>;

constexpr uint32_t ConfigAddressPort = 0xCF8;
constexpr uint32_t ConfigDataPort = 0xCFC;

// The CONFIG_ADDRESS value that selects `offset` (low two bits ignored) of `address`.
constexpr uint32_t ConfigAddressValue(TConfigAddress address, uint8_t offset) {
    return 0x80000000u | (uint32_t(address) << 8) | (offset & 0xFCu);
}

uint32_t ReadConfigDword(TConfigAddress address, uint8_t offset);
void ReadConfigSpace(TConfigAddress address, TConfigSnapshot& snapshot);
