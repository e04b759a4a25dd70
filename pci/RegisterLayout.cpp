// SPDX-License-Identifier: MIT
#include "RegisterLayout.h"

#include "CapabilityRegisters.h"
#include "LinkState.h"
#include "platform/HexText.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<const char*, 4> AspmNames = {"disabled", "L0s", "L1", "L0s and L1"};
constexpr std::array<const char*, 4> DevselNames = {"fast", "medium", "slow", "reserved"};

} // namespace

TConfigLayout ConfigLayoutOf(const TConfigSnapshot& snapshot) {
    TConfigLayout layout{WalkCapabilities(snapshot), {}};
    for (const TRegister& reg : HeaderRegisters())
        layout.Registers.push_back({&reg, TCapability{0, 0, 0}, reg.Offset});
    for (const TCapability& capability : layout.Walk.Capabilities)
        PlaceCapabilityRegisters(snapshot, capability, layout.Registers);
    std::stable_sort(
        layout.Registers.begin(), layout.Registers.end(),
        [](const TPlacedRegister& a, const TPlacedRegister& b) { return a.Offset < b.Offset; });
    return layout;
}

QString FieldText(const TField& field, uint32_t value) {
    switch (field.Format) {
    case TFieldFormat::Flag:
        return value ? QStringLiteral("on") : QStringLiteral("off");
    case TFieldFormat::Number:
        return QString::number(value);
    case TFieldFormat::Hex:
        return IntToHex(value, (field.Bits + 3) / 4) + QLatin1Char('h');
    case TFieldFormat::LinkSpeed:
        return LinkSpeedText(value);
    case TFieldFormat::LinkWidth:
        return QLatin1Char('x') + QString::number(value);
    case TFieldFormat::PowerState:
        return PowerStateName(static_cast<TPowerState>(value & 3));
    case TFieldFormat::MessageCount:
        return value > 5 ? QStringLiteral("reserved (") + QString::number(value) + QLatin1Char(')')
                         : QString::number(1u << value) +
                               QLatin1String(value == 0 ? " message" : " messages");
    case TFieldFormat::PayloadBytes:
        return value > 5 ? QStringLiteral("reserved (") + QString::number(value) + QLatin1Char(')')
                         : QString::number(128u << value) + QStringLiteral(" bytes");
    case TFieldFormat::AspmControl:
        return QString::fromLatin1(AspmNames[value & 3]);
    case TFieldFormat::DevselTiming:
        return QString::fromLatin1(DevselNames[value & 3]);
    case TFieldFormat::TableSize:
        return QString::number(value + 1) + QLatin1String(value == 0 ? " entry" : " entries");
    case TFieldFormat::TableOffset:
        return IntToHex(value << 3, 8) + QLatin1Char('h');
    }
    return QString::number(value);
}
