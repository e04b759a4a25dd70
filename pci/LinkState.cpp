// SPDX-License-Identifier: MIT
#include "LinkState.h"

#include "CapabilityList.h"
#include "ConfigBytes.h"

#include <array>

namespace {

// Offsets within the PCI Express capability.
constexpr unsigned ExpressCapabilities = 0x02;
constexpr unsigned LinkCapabilities = 0x0C;
constexpr unsigned LinkStatus = 0x12;
constexpr unsigned IntegratedEndpoint = 0x9;
constexpr unsigned EventCollector = 0xA;

// Within the Power Management capability.
constexpr unsigned Pmcsr = 0x04;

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
    if (!express || express->Size < LinkStatus + 2)
        return std::nullopt;
    const unsigned type = (ConfigWord(snapshot, express->Offset + ExpressCapabilities) >> 4) & 0xF;
    if (type == IntegratedEndpoint || type == EventCollector)
        return std::nullopt;
    const uint32_t capabilities = ConfigValue(snapshot, express->Offset + LinkCapabilities, 4);
    const uint16_t status = ConfigWord(snapshot, express->Offset + LinkStatus);
    return TLinkState{LinkSpeedOf(status & 0xF), (status >> 4) & 0x3Fu,
                      LinkSpeedOf(capabilities & 0xF), (capabilities >> 4) & 0x3Fu};
}

std::optional<TPowerState> PowerStateOf(const TConfigSnapshot& snapshot) {
    const TCapabilityWalk walk = WalkCapabilities(snapshot);
    const TCapability* pm = FindCapability(walk, capability::PowerManagement);
    if (!pm || pm->Size < Pmcsr + 2)
        return std::nullopt;
    return static_cast<TPowerState>(ConfigWord(snapshot, pm->Offset + Pmcsr) & 3);
}

QString PowerStateName(TPowerState state) {
    return QString::fromLatin1(PowerStateNames[static_cast<unsigned>(state) & 3]);
}
