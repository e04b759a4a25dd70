// SPDX-License-Identifier: MIT
#include "DiscoveryStepper.h"

#include "VELDRO32.h"
#include "monitor/DeviceState.h"
#include "pci/ConfigSpace.h"
#include "platform/ExceptionName.h"
#include "platform/HexText.h"

namespace {

using veldro32::AllOnes;

// The steps from one bus, and from one device, to the next.
constexpr TConfigAddress OneBus = ConfigAddressOf(1, 0);
// The device number sits above three function bits, so this is 0x0008, as OneBus is 0x0100.
constexpr TConfigAddress OneDevice = ConfigAddressOf(0, 1);

} // namespace

TDiscoveryEvent BusScanStep() {
    // One answer at function 0 is enough. Leaving the loop there lists the bus once and spares the
    // remaining reads.
    for (unsigned device = 0; device < 32; ++device) {
        const TConfigAddress address = ConfigAddressOf(BusOf(ScanAddress), device);
        if (ReadConfigDword(address, 0) != AllOnes) {
            BusList.push_back(static_cast<uint8_t>(BusOf(ScanAddress)));
            break;
        }
    }

    // The cast brings the scan to its end: 0xFF00 + 0x0100 is cut to 0.
    ScanAddress = static_cast<TConfigAddress>(ScanAddress + OneBus);
    if (ScanAddress != 0)
        return TDiscoveryEvent::Scanning;
    // Bus 255 has just been scanned.
    if (BusList.empty())
        return TDiscoveryEvent::NoBuses;
    // DeviceScanStep starts from this pair, so BusIndex and the bus in ScanAddress have to agree.
    BusIndex = 0;
    ScanAddress = ConfigAddressOf(BusList[0], 0);
    return TDiscoveryEvent::BusesFound;
}

TDiscoveryEvent DeviceScanStep() {
    if (ReadConfigDword(ScanAddress, 0) == TargetId)
        return TDiscoveryEvent::BoardFound;
    return PassDevice();
}

TDiscoveryEvent PassDevice() {
    ScanAddress = static_cast<TConfigAddress>(ScanAddress + OneDevice);
    if (BusOf(ScanAddress) == BusList[BusIndex])
        return TDiscoveryEvent::Scanning;
    ++BusIndex;
    if (BusIndex < static_cast<int32_t>(BusList.size())) {
        ScanAddress = ConfigAddressOf(BusList[BusIndex], 0);
        return TDiscoveryEvent::Scanning;
    }
    return TDiscoveryEvent::NotFound;
}

void TakeSnapshotOf(TConfigAddress address, TConfigSnapshot& baseline, TConfigSnapshot& watchMask,
                    THealthRecord& record) {
    ReadConfigSpace(address, baseline);
    record = THealthRecord{.BaselineTakenAt = THealthClock::now()};
    watchMask.fill(0xFFFFFFFFu);
}

void TakeBaseline() {
    TakeSnapshotOf(ScanAddress, Baseline, WatchMask, HealthRecord);
    MismatchSeen = false;
    FlashLevel = 0;
}

QString HaltText(const std::exception& E) {
    return QStringLiteral("Error Halt: ") + ExceptionText(E);
}

QString ScanningForBussesText() {
    return QStringLiteral("Scanning for busses…");
}

QString BusesFoundText(std::size_t busCount) {
    return QStringLiteral("Found ") + IntToHex(static_cast<uint32_t>(busCount), 1) +
           QStringLiteral("h busses, Scanning for devices…");
}

QString NoBusesText() {
    return QStringLiteral("Failed to find any PCI-type busses.");
}

QString NotFoundText() {
    return QStringLiteral("Device not found.");
}

QString BoardFoundText() {
    return QStringLiteral("Found device. Scanning health…");
}
