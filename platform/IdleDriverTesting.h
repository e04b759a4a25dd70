// SPDX-License-Identifier: MIT
// Hooks for tests: whether idle processing is about to run without waiting for an event.
#pragma once

#include "IdleDriver.h"

// True while the loop will call the handler without waiting for an event.
inline bool IdleStepPending(const TIdleDriver& driver) {
    return driver.zeroTimer.isActive();
}
