// SPDX-License-Identifier: MIT
// What the health monitor remembers between ticks, so that it can tell what changed and since
// when. Kept in memory only; nothing of it is written anywhere.
#pragma once

#include "pci/ConfigSpace.h"

#include <chrono>
#include <cstdint>

using THealthClock = std::chrono::system_clock;
using THealthTime = THealthClock::time_point;

// A moment that has not happened yet.
constexpr THealthTime NotYet{};

struct THealthRecord {
    TConfigSnapshot LastRead{}; // the last snapshot a tick read whole
    THealthTime LastReadAt = NotYet;
    THealthTime BaselineTakenAt = NotYet;
    THealthTime FirstMismatchAt = NotYet;
    THealthTime LatestMismatchAt = NotYet;
    int64_t MismatchTicks = 0; // ticks whose read differed from Baseline
};

extern THealthRecord HealthRecord;
