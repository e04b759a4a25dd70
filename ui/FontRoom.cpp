// SPDX-License-Identifier: MIT
#include "FontRoom.h"

#include "MainUnit.h"
#include "PositionRoomAhead.h"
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

QSize PositionRoom(const QFont& font) {
    QSize room = PositionLabelSize;
    for (const QStringList& texts : {EveryBusText(), EveryDeviceText(), EveryFunctionText()})
        room = room.expandedTo(RoomForTexts(font, texts, PositionLabelSize));
    return room;
}

void MakeRoomForFont(TMainForm& form) {
    // All three labels as wide as the widest text any of them can show, and the panel with them.
    const QFont& font = form.BusLabel->font();
    const std::optional<QSize> ahead = TPositionRoomAhead::Take(font);
    const QSize label = ahead ? *ahead : PositionRoom(font);
    for (QLabel* position : {form.BusLabel, form.DeviceLabel, form.FunctionLabel})
        position->setFixedSize(label);
    form.BDFPanel->resize(label.width(), form.BDFPanel->height());

    const QFontMetrics title(form.TitleLabel->font());
    form.TitleLabel->resize(form.TitleLabel->width(), std::max(TitleHeight, title.height()));
    // The status bar paints its text across its whole height.
    const QFontMetrics status(form.MainStatus->font());
    form.MainStatus->resize(form.MainStatus->width(), std::max(StatusBarHeight, status.height()));
}
