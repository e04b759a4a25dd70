// SPDX-License-Identifier: MIT
// Where each register of a function's configuration space lies and which fields it holds: the
// header's, and those of each capability the list names, as the PCI Local Bus and PCI Express Base
// specifications lay them out.
#pragma once

#include "CapabilityList.h"

#include <cstdint>
#include <span>
#include <vector>

// How a field's value reads.
enum class TFieldFormat : uint8_t {
    Flag,         // "on" / "off"
    Number,       // decimal
    Hex,          // hex digits for the field's width, then "h"
    LinkSpeed,    // "8 GT/s"
    LinkWidth,    // "x8"
    PowerState,   // "D0" … "D3hot"
    MessageCount, // 2^n messages
    PayloadBytes, // 128 << n bytes
    AspmControl,  // "disabled", "L0s", "L1", "L0s and L1"
    DevselTiming, // "fast", "medium", "slow"
    TableSize,    // n + 1 entries
    TableOffset,  // the field's bits in place (a multiple of 8), as hex
};

struct TField {
    const char* Name; // nullptr: the field is the whole register
    uint8_t Low;      // its lowest bit within the register
    uint8_t Bits;
    TFieldFormat Format;

    constexpr uint32_t Mask() const { return (Bits >= 32 ? ~0u : (1u << Bits) - 1) << Low; }
};

// A register of a capability (or of the header), its offset counted from the capability's start.
struct TRegister {
    const char* Name;
    uint8_t Offset;
    uint8_t Size; // 1, 2 or 4 bytes, never across a dword
    std::span<const TField> Fields;
};

// A register where it lies in one function's configuration space.
struct TPlacedRegister {
    const TRegister* Register;
    TCapability Capability; // Size 0 for the header's registers
    uint8_t Offset;         // in configuration space

    bool InHeader() const { return Capability.Size == 0; }
};

// Every register of `snapshot` that its header and capability list place, in offset order.
struct TConfigLayout {
    TCapabilityWalk Walk;
    std::vector<TPlacedRegister> Registers;
};

TConfigLayout ConfigLayoutOf(const TConfigSnapshot& snapshot);

// The value of `field` in `registerValue`.
constexpr uint32_t FieldValue(const TField& field, uint32_t registerValue) {
    return (registerValue & field.Mask()) >> field.Low;
}

// The field's value as its format reads it: "on", "8 GT/s", "D3hot", "0Bh", …
QString FieldText(const TField& field, uint32_t value);
