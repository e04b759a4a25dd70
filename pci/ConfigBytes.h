// SPDX-License-Identifier: MIT
// Bytes, words and dwords of a snapshot by byte offset, as the registers are laid out
// (little-endian within each dword).
#pragma once

#include "ConfigSpace.h"

#include <cstdint>

constexpr unsigned ConfigSpaceSize = 4 * std::tuple_size_v<TConfigSnapshot>;

// `size` bytes (1, 2 or 4) at `offset`, which must not cross a dword; zero past the end.
constexpr uint32_t ConfigValue(const TConfigSnapshot& snapshot, unsigned offset, unsigned size) {
    if (offset + size > ConfigSpaceSize)
        return 0;
    const uint32_t dword = snapshot[offset / 4] >> (8 * (offset % 4));
    return size >= 4 ? dword : dword & ((1u << (8 * size)) - 1);
}
constexpr uint8_t ConfigByte(const TConfigSnapshot& snapshot, unsigned offset) {
    return static_cast<uint8_t>(ConfigValue(snapshot, offset, 1));
}
constexpr uint16_t ConfigWord(const TConfigSnapshot& snapshot, unsigned offset) {
    return static_cast<uint16_t>(ConfigValue(snapshot, offset, 2));
}
