// SPDX-License-Identifier: MIT
// The device state and window as discovery leaves them when it finds the board at `address`.
#pragma once

#include "monitor/DeviceState.h"
#include "ui/MainUnit.h"

// Stops discovery and hands over to monitoring of `address` through the program's own hand-over,
// first tick included.
inline void HandOverTo(TMainForm& form, TConfigAddress address) {
    form.Application->Uninstall();
    ScanAddress = address;
    form.HandOver();
}
