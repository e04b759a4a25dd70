// SPDX-License-Identifier: MIT
// Hooks for tests, which run many windows in one process.
#pragma once

// Puts the device state back to what the program starts with.
void ResetDeviceState();
