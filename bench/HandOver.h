// SPDX-License-Identifier: MIT
// The device state and window as discovery leaves them when it finds the board at `address`.
#pragma once

#include "monitor/DeviceState.h"
#include "ui/MainUnit.h"

#include <QGroupBox>
#include <QLabel>

// Stops discovery and sets up monitoring of `address` the way the hand-over does, without
// running the first tick.
inline void HandOverTo(TMainForm& form, TConfigAddress address) {
    form.Application->Uninstall();
    ScanAddress = address;
    ReadConfigSpace(ScanAddress, Baseline);
    HealthRecord = THealthRecord{.BaselineTakenAt = THealthClock::now()};
    WatchMask.fill(0xFFFFFFFFu);
    MismatchSeen = false;
    FlashLevel = 0;
    form.HealthLabel->clear();
    form.Layout->setAlign(form.HealthGroup, TAlign::Client);
    form.HealthGroup->show();
    EnableTimer(form.HealthScanTimer);
    form.SetStatusText(QStringLiteral("Found device. Scanning health…"));
}
