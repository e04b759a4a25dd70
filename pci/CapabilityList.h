// SPDX-License-Identifier: MIT
// The capability list of a function's configuration space, walked from a snapshot as the
// PCI Local Bus specification links it: from the Capabilities Pointer through each Next pointer.
#pragma once

#include "ConfigSpace.h"

#include <QString>

#include <cstdint>
#include <vector>

// Capability IDs as the PCI Code and ID Assignment specification assigns them.
namespace capability {
constexpr uint8_t PowerManagement = 0x01;
constexpr uint8_t Msi = 0x05;
constexpr uint8_t VendorSpecific = 0x09;
constexpr uint8_t PciExpress = 0x10;
constexpr uint8_t MsiX = 0x11;
} // namespace capability

struct TCapability {
    uint8_t Id;
    uint8_t Offset; // of its ID byte
    uint8_t Size;   // bytes of its registers as far as they are known (at least 4)
};

// Why a walk stopped.
enum class TWalkEnd : uint8_t {
    Complete,   // a Next pointer of 00h ended it
    NoList,     // the Status register's Capabilities List bit is clear
    IntoHeader, // a pointer below 40h
    Unaligned,  // a pointer that is not a multiple of 4
    Loop,       // a pointer back to a capability already met
    TooMany,    // more capabilities than the 192 bytes from 40h on can hold
    PastEnd,    // a capability whose registers would run past FFh
};

struct TCapabilityWalk {
    std::vector<TCapability> Capabilities; // in list order
    TWalkEnd End = TWalkEnd::NoList;
    uint8_t PointerAt = 0; // the offset of the pointer that broke the list (34h or a Next)
    uint8_t Pointer = 0;   // the value it held
};

// Walks the list of `snapshot`; bounded by the list's room, never more than 48 steps.
TCapabilityWalk WalkCapabilities(const TConfigSnapshot& snapshot);

// True when the walk stopped at a broken list rather than at its end (or at no list).
bool IsBroken(const TCapabilityWalk& walk);

// "the capability list breaks at 48h: its Next pointer 4Bh is not dword-aligned"; empty for a
// list that ends properly or is not there.
QString WalkProblem(const TCapabilityWalk& walk);

// "Power Management", "PCI Express", …; an ID nobody assigned is named by its number:
// "Capability 2Ah".
QString CapabilityName(uint8_t id);

// The capability whose registers hold byte `offset`, or nullptr: outside every capability.
const TCapability* CapabilityAt(const TCapabilityWalk& walk, unsigned offset);

// The first capability with `id`, or nullptr.
const TCapability* FindCapability(const TCapabilityWalk& walk, uint8_t id);
