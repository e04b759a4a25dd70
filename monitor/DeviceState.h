// SPDX-License-Identifier: MIT
// The program-global device state shared by discovery and the monitors; zero at start.
#pragma once

#include "HealthRecord.h"
#include "pci/ConfigSpace.h"

#include <cstdint>
#include <vector>

// The board's identification: device 7A31h, vendor 58C2h, as configuration dword 0.
constexpr uint32_t TargetId = 0x7A3158C2u;

extern TConfigAddress ScanAddress;   // the configuration address in use; the board's once found
extern std::vector<uint8_t> BusList; // answering buses, ascending
extern int32_t BusIndex;             // the device scan's position in BusList
extern TConfigSnapshot Baseline;     // the snapshot taken when the board was found
extern TConfigSnapshot WatchMask;    // a set bit is compared; only the learner clears bits
extern bool MismatchSeen;            // latched by the first mismatch
extern int32_t FlashLevel;           // 0..256, the learner's flash
extern int32_t SteadyTicks;          // learner ticks since bits were last dropped
