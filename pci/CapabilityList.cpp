// SPDX-License-Identifier: MIT
#include "CapabilityList.h"

#include "ConfigBytes.h"
#include "platform/HexText.h"

#include <algorithm>
#include <array>
#include <bitset>

namespace {

constexpr unsigned StatusOffset = 0x06;
constexpr uint16_t CapabilitiesListBit = 1u << 4;
constexpr unsigned HeaderTypeOffset = 0x0E;
constexpr uint8_t CardBusHeader = 0x02;
constexpr uint8_t CapabilitiesPointer = 0x34;
constexpr uint8_t CardBusCapabilitiesPointer = 0x14;
constexpr unsigned FirstCapability = 0x40;
constexpr unsigned CapabilityRoom = ConfigSpaceSize - FirstCapability;
constexpr unsigned MaxCapabilities = CapabilityRoom / 4;

// The names of IDs 00h-15h, in ID order.
constexpr std::array<const char*, 0x16> CapabilityNames = {
    "Null",
    "Power Management",
    "AGP",
    "Vital Product Data",
    "Slot Identification",
    "MSI",
    "CompactPCI Hot Swap",
    "PCI-X",
    "HyperTransport",
    "Vendor-Specific",
    "Debug Port",
    "CompactPCI Central Resource Control",
    "PCI Hot-Plug",
    "PCI Bridge Subsystem Vendor ID",
    "AGP 8x",
    "Secure Device",
    "PCI Express",
    "MSI-X",
    "Serial ATA Data/Index Configuration",
    "Advanced Features",
    "Enhanced Allocation",
    "Flattening Portal Bridge",
};

unsigned RoundedToDwords(unsigned bytes) {
    return (std::max(bytes, 4u) + 3) & ~3u;
}

// How many bytes the registers of the capability at `offset` take, as far as its ID tells.
unsigned CapabilitySize(const TConfigSnapshot& snapshot, uint8_t id, unsigned offset) {
    switch (id) {
    case capability::PowerManagement:
        return 8;
    case capability::Msi: {
        const uint16_t control = ConfigWord(snapshot, offset + 2);
        const bool wide = control & (1u << 7);
        const bool masks = control & (1u << 8);
        return (wide ? 0x0E : 0x0A) + (masks ? 0x0A : 0) + (masks ? 0 : 2);
    }
    case capability::PciExpress:
        return (ConfigWord(snapshot, offset + 2) & 0x0F) >= 2 ? 0x3C : 0x24;
    case capability::MsiX:
        return 12;
    case capability::VendorSpecific:
        return RoundedToDwords(ConfigByte(snapshot, offset + 2));
    case 0x02: // AGP
    case 0x0E: // AGP 8x
        return 12;
    case 0x03: // Vital Product Data
    case 0x0D: // PCI Bridge Subsystem Vendor ID
    case 0x12: // Serial ATA Data/Index Configuration
    case 0x13: // Advanced Features
        return 8;
    case 0x07: // PCI-X: a bridge's registers are twice a device's
        return (ConfigByte(snapshot, HeaderTypeOffset) & 0x7F) == 0x01 ? 16 : 8;
    default:
        return 4;
    }
}

} // namespace

TCapabilityWalk WalkCapabilities(const TConfigSnapshot& snapshot) {
    TCapabilityWalk walk;
    if (!(ConfigWord(snapshot, StatusOffset) & CapabilitiesListBit))
        return walk;
    const bool cardBus = (ConfigByte(snapshot, HeaderTypeOffset) & 0x7F) == CardBusHeader;
    uint8_t pointerAt = cardBus ? CardBusCapabilitiesPointer : CapabilitiesPointer;
    std::bitset<ConfigSpaceSize / 4> met;
    unsigned bytes = 0;
    for (;;) {
        const uint8_t pointer = ConfigByte(snapshot, pointerAt);
        walk.PointerAt = pointerAt;
        walk.Pointer = pointer;
        if (pointer == 0) {
            walk.End = TWalkEnd::Complete;
            return walk;
        }
        if (pointer < FirstCapability) {
            walk.End = TWalkEnd::IntoHeader;
            return walk;
        }
        if (pointer % 4 != 0) {
            walk.End = TWalkEnd::Unaligned;
            return walk;
        }
        if (met[pointer / 4]) {
            walk.End = TWalkEnd::Loop;
            return walk;
        }
        met[pointer / 4] = true;
        const uint8_t id = ConfigByte(snapshot, pointer);
        const unsigned size = CapabilitySize(snapshot, id, pointer);
        bytes += size;
        if (walk.Capabilities.size() == MaxCapabilities || bytes > CapabilityRoom) {
            walk.End = TWalkEnd::TooMany;
            return walk;
        }
        const unsigned room = ConfigSpaceSize - pointer;
        walk.Capabilities.push_back({id, pointer, static_cast<uint8_t>(std::min(size, room))});
        if (size > room) {
            walk.End = TWalkEnd::PastEnd;
            return walk;
        }
        pointerAt = static_cast<uint8_t>(pointer + 1);
    }
}

bool IsBroken(const TCapabilityWalk& walk) {
    return walk.End != TWalkEnd::Complete && walk.End != TWalkEnd::NoList;
}

QString WalkProblem(const TCapabilityWalk& walk) {
    // What comes before the pointer's value and what after it.
    const char* before = "its pointer ";
    const char* after = nullptr;
    switch (walk.End) {
    case TWalkEnd::Complete:
    case TWalkEnd::NoList:
        return {};
    case TWalkEnd::IntoHeader:
        after = " points into the header";
        break;
    case TWalkEnd::Unaligned:
        after = " is not dword-aligned";
        break;
    case TWalkEnd::Loop:
        after = " loops back to a capability already listed";
        break;
    case TWalkEnd::TooMany:
        before = "the capability at ";
        after = " is more than the 192 bytes from 40h on can hold";
        break;
    case TWalkEnd::PastEnd:
        before = "the registers of the capability at ";
        after = " would run past FFh";
        break;
    }
    return QStringLiteral("the capability list breaks at ") + IntToHex(walk.PointerAt, 2) +
           QStringLiteral("h: ") + QLatin1String(before) + IntToHex(walk.Pointer, 2) +
           QLatin1Char('h') + QLatin1String(after);
}

QString CapabilityName(uint8_t id) {
    if (id < CapabilityNames.size())
        return QString::fromLatin1(CapabilityNames[id]);
    return QStringLiteral("Capability ") + IntToHex(id, 2) + QLatin1Char('h');
}

const TCapability* CapabilityAt(const TCapabilityWalk& walk, unsigned offset) {
    for (const TCapability& capability : walk.Capabilities) {
        if (offset >= capability.Offset && offset < capability.Offset + capability.Size)
            return &capability;
    }
    return nullptr;
}

const TCapability* FindCapability(const TCapabilityWalk& walk, uint8_t id) {
    const auto found = std::find_if(walk.Capabilities.begin(), walk.Capabilities.end(),
                                    [id](const TCapability& c) { return c.Id == id; });
    return found == walk.Capabilities.end() ? nullptr : &*found;
}
