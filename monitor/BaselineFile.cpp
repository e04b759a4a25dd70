// SPDX-License-Identifier: MIT
// The Save command: the learned baseline, bit by bit, as a text file in the current directory.
#include "BaselineText.h"
#include "DeviceState.h"
#include "ReplaceFile.h"
#include "SavedText.h"
#include "platform/HexText.h"
#include "ui/MainUnit.h"

#include <QLabel>

void TMainForm::SaveButtonClick() {
    const QString fileName = IntToHex(TargetId, 8) + QStringLiteral(" Baseline.txt");
    ReplaceFile(fileName.toStdString(), BaselineText(Baseline, WatchMask));
    BaselineLabel->setText(SavedText);
    SetStatusText(QString());
}
