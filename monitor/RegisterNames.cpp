// SPDX-License-Identifier: MIT
#include "RegisterNames.h"

#include <array>

namespace {

// The sixteen dwords of the type-0 header, in offset order.
constexpr std::array<const char*, 16> HeaderDwords = {
    "Vendor ID / Device ID",
    "Command / Status",
    "Revision ID / Class Code",
    "Cache Line Size / Latency Timer / Header Type / BIST",
    "BAR0",
    "BAR1",
    "BAR2",
    "BAR3",
    "BAR4",
    "BAR5",
    "CardBus CIS Pointer",
    "Subsystem Vendor ID / Subsystem ID",
    "Expansion ROM Base Address",
    "Capabilities Pointer",
    "Reserved",
    "Interrupt Line / Interrupt Pin / Min_Gnt / Max_Lat",
};

} // namespace

// Turns a byte offset into a dword index and looks it up in HeaderDwords; all offsets beyond the
// table share one text.
QString RegisterName(unsigned offset) {
    const unsigned dword = offset / 4;
    // Offset 3Ch gives dword 15, the last entry; 40h gives 16 and falls through to the shared
    // text.
    if (dword < HeaderDwords.size())
        return QString::fromLatin1(HeaderDwords[dword]);
    return QStringLiteral("device-specific");
}
