// SPDX-License-Identifier: MIT
// Once a second: does the board's configuration still match the snapshot taken when it was found?
#include "HealthVerdict.h"
#include "ui/Accessibility.h"
#include "ui/MainUnit.h"

#include <QLabel>

void TMainForm::HealthScanTimerTimer() {
    if (!HealthScanTimer->isActive())
        return;
    switch (CheckHealth().Verdict) {
    case THealthVerdict::Mismatch:
        HealthLabel->setText(QStringLiteral("Mismatch!"));
        SetLabelColours(HealthLabel, QColor(255, 0, 0), Qt::white);
        break;
    case THealthVerdict::BackToOK:
        HealthLabel->setText(QStringLiteral("Back To\r\nOK"));
        SetLabelColours(HealthLabel, QColor(255, 255, 0), Qt::black);
        break;
    case THealthVerdict::OK:
        HealthLabel->setText(QStringLiteral("OK"));
        SetLabelColours(HealthLabel, QColor(0, 255, 0), Qt::black);
        break;
    }
    VerdictNotice->Announce(HealthLabel->text());
}
