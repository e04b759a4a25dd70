// SPDX-License-Identifier: MIT
// Configuration snapshots put together byte by byte, as a test lays out a header and a capability
// list by hand.
#pragma once

#include "pci/ConfigSpace.h"

#include <cstdint>

struct SnapshotBuilder {
    TConfigSnapshot Snapshot{};

    SnapshotBuilder& Byte(unsigned offset, uint8_t value) {
        uint32_t& dword = Snapshot[offset / 4];
        const unsigned shift = 8 * (offset % 4);
        dword = (dword & ~(0xFFu << shift)) | uint32_t(value) << shift;
        return *this;
    }
    SnapshotBuilder& Word(unsigned offset, uint16_t value) {
        return Byte(offset, uint8_t(value)).Byte(offset + 1, uint8_t(value >> 8));
    }
    SnapshotBuilder& Dword(unsigned offset, uint32_t value) {
        return Word(offset, uint16_t(value)).Word(offset + 2, uint16_t(value >> 16));
    }
    // A Quarnel's identification, a type-0 header, and Status' Capabilities List bit with the
    // pointer to `first` when `first` is not 0.
    SnapshotBuilder& Quarnel(uint8_t first) {
        Dword(0x00, 0x7A3158C2u);
        if (first)
            Word(0x06, 0x0010).Byte(0x34, first);
        return *this;
    }
    // A capability's ID and Next pointer.
    SnapshotBuilder& Capability(unsigned offset, uint8_t id, uint8_t next) {
        return Byte(offset, id).Byte(offset + 1, next);
    }
};
