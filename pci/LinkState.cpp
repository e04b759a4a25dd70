// SPDX-License-Identifier: MIT
#include "LinkState.h"

#include "CapabilityList.h"
#include "CapabilityOffsets.h"
#include "ConfigBytes.h"

#include <array>

namespace {

constexpr std::array<double, 6> Speeds = {2.5, 5, 8, 16, 32, 64};
constexpr std::array<const char*, 4> PowerStateNames = {"D0", "D1", "D2", "D3hot"};

} // namespace

std::optional<double> LinkSpeedOf(unsigned code) {
    if (code < 1 || code > Speeds.size())
        return std::nullopt;
    return Speeds[code - 1];
}

QString LinkSpeedText(unsigned code) {
    if (const auto speed = LinkSpeedOf(code))
        return QString::number(*speed) + QStringLiteral(" GT/s");
    return QStringLiteral("unknown speed (code ") + QString::number(code) + QLatin1Char(')');
}

std::optional<TLinkState> LinkOf(const TConfigSnapshot& snapshot) {
    const TCapabilityWalk walk = WalkCapabilities(snapshot);
    const TCapability* express = FindCapability(walk, capability::PciExpress);
    if (!express || express->Size < express::LinkStatus + 2)
        return std::nullopt;
    const unsigned type =
        (ConfigWord(snapshot, express->Offset + express::Capabilities) >> express::PortTypeShift) &
        0xF;
    if (type == express::IntegratedEndpoint || type == express::EventCollector)
        return std::nullopt;
    const uint32_t capabilities =
        ConfigValue(snapshot, express->Offset + express::LinkCapabilities, 4);
    const uint16_t status = ConfigWord(snapshot, express->Offset + express::LinkStatus);
    return TLinkState{LinkSpeedOf(status & 0xF), (status >> 4) & 0x3Fu,
                      LinkSpeedOf(capabilities & 0xF), (capabilities >> 4) & 0x3Fu};
}

std::optional<TPowerState> PowerStateOf(const TConfigSnapshot& snapshot) {
    const TCapabilityWalk walk = WalkCapabilities(snapshot);
    const TCapability* pm = FindCapability(walk, capability::PowerManagement);
    if (!pm || pm->Size < powermanagement::Pmcsr + 2)
        return std::nullopt;
    return static_cast<TPowerState>(ConfigWord(snapshot, pm->Offset + powermanagement::Pmcsr) & 3);
}

QString PowerStateName(TPowerState state) {
    return QString::fromLatin1(PowerStateNames[static_cast<unsigned>(state) & 3]);
}
