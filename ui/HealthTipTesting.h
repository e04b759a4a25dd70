// SPDX-License-Identifier: MIT
// For tests: the clock that the Health label's tooltip counts "… ago" from.
#pragma once

#include "monitor/HealthRecord.h"

// THealthClock::now unless a test sets it.
extern THealthTime (*HealthTipNow)();
