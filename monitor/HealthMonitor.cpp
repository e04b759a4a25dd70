// SPDX-License-Identifier: MIT
// Once a second: does the board's configuration still match the snapshot taken when it was found?
#include "DeviceState.h"
#include "HealthReport.h"
#include "ui/Accessibility.h"
#include "ui/MainUnit.h"

#include <QLabel>

void TMainForm::HealthScanTimerTimer() {
    if (!HealthScanTimer->isActive())
        return;
    TConfigSnapshot snapshot;
    ReadConfigSpace(ScanAddress, snapshot);
    // Kept for the Health label's tooltip, which works out what differs only when asked.
    const THealthTime now = THealthClock::now();
    HealthRecord.LastRead = snapshot;
    HealthRecord.LastReadAt = now;
    if (!ChangedDwords(snapshot, Baseline, WatchMask).empty()) {
        HealthLabel->setText(QStringLiteral("Mismatch!"));
        SetLabelColours(HealthLabel, QColor(255, 0, 0), Qt::white);
        MismatchSeen = true;
        if (HealthRecord.MismatchTicks++ == 0)
            HealthRecord.FirstMismatchAt = now;
        HealthRecord.LatestMismatchAt = now;
    } else if (MismatchSeen) {
        HealthLabel->setText(QStringLiteral("Back To\r\nOK"));
        SetLabelColours(HealthLabel, QColor(255, 255, 0), Qt::black);
    } else {
        HealthLabel->setText(QStringLiteral("OK"));
        SetLabelColours(HealthLabel, QColor(0, 255, 0), Qt::black);
    }
    VerdictNotice->Announce(HealthLabel->text());
}
