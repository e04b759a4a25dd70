// SPDX-License-Identifier: MIT
#include "FontRoom.h"

#include "MainUnit.h"
#include "scan/PositionText.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStatusBar>

#include <algorithm>

QSize RoomForTexts(const QFont& font, const QStringList& texts, QSize designed) {
    const QFontMetrics metrics(font);
    QSize room = designed;
    for (const QString& text : texts) {
        const QRect needed =
            metrics.boundingRect(QRect(QPoint(0, 0), designed), Qt::AlignCenter, text);
        room = room.expandedTo(needed.size());
    }
    return room;
}

void MakeRoomForFont(TMainForm& form) {
    // All three labels as wide as the widest text any of them can show, and the panel with them.
    QSize label = PositionLabelSize;
    for (const QStringList& texts : {EveryBusText(), EveryDeviceText(), EveryFunctionText()})
        label = label.expandedTo(RoomForTexts(form.BusLabel->font(), texts, PositionLabelSize));
    for (QLabel* position : {form.BusLabel, form.DeviceLabel, form.FunctionLabel})
        position->setFixedSize(label);
    form.BDFPanel->resize(label.width(), form.BDFPanel->height());

    const QFontMetrics title(form.TitleLabel->font());
    form.TitleLabel->resize(form.TitleLabel->width(), std::max(TitleHeight, title.height()));
    // The status bar paints its text across its whole height.
    const QFontMetrics status(form.MainStatus->font());
    form.MainStatus->resize(form.MainStatus->width(), std::max(StatusBarHeight, status.height()));
}
