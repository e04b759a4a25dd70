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

namespace {

// Where the bus texts measured ahead start: the window's own thread has about 90 texts' time to
// spare while the other thread loads the font and measures.
constexpr qsizetype FirstBusAhead = 0x30;

} // namespace

QStringList PositionTextsAhead() {
    return EveryBusText().mid(FirstBusAhead);
}

QStringList PositionTextsInPlace() {
    return EveryBusText().first(FirstBusAhead) + EveryDeviceText() + EveryFunctionText();
}

QSize PositionRoom(const QFont& font) {
    return RoomForTexts(font, PositionTextsAhead(), PositionLabelSize)
        .expandedTo(RoomForTexts(font, PositionTextsInPlace(), PositionLabelSize));
}

void MakeRoomForFont(TMainForm& form) {
    // All three labels as wide as the widest text any of them can show, and the panel with them.
    const QFont& font = form.BusLabel->font();
    QSize label = RoomForTexts(font, PositionTextsInPlace(), PositionLabelSize);
    const std::optional<QSize> ahead = TPositionRoomAhead::Take(font);
    label = label.expandedTo(ahead ? *ahead
                                   : RoomForTexts(font, PositionTextsAhead(), PositionLabelSize));
    for (QLabel* position : {form.BusLabel, form.DeviceLabel, form.FunctionLabel})
        position->setFixedSize(label);
    form.BDFPanel->resize(label.width(), form.BDFPanel->height());

    const QFontMetrics title(form.TitleLabel->font());
    form.TitleLabel->resize(form.TitleLabel->width(), std::max(TitleHeight, title.height()));
    // The status bar paints its text across its whole height.
    const QFontMetrics status(form.MainStatus->font());
    form.MainStatus->resize(form.MainStatus->width(), std::max(StatusBarHeight, status.height()));
}
