// SPDX-License-Identifier: MIT
#include "DeviceState.h"
#include "DeviceStateTesting.h"

TConfigAddress ScanAddress = 0;
std::vector<uint8_t> BusList;
int32_t BusIndex = 0;
TConfigSnapshot Baseline{};
TConfigSnapshot WatchMask{};
bool MismatchSeen = false;
int32_t FlashLevel = 0;
int32_t SteadyTicks = 0;
THealthRecord HealthRecord;

void ResetDeviceState() {
    ScanAddress = 0;
    BusList.clear();
    BusIndex = 0;
    Baseline.fill(0);
    // With no bit watched, DropChangedBits finds no difference in any snapshot.
    WatchMask.fill(0);
    MismatchSeen = false;
    FlashLevel = 0;
    SteadyTicks = 0;
    // This puts LastReadAt back to NotYet, for which HealthReportText returns an empty report.
    HealthRecord = {};
}
