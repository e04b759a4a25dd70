// SPDX-License-Identifier: MIT
#include "FontRoom.h"

#include "HealthTip.h"
#include "MainUnit.h"
#include "PositionRoomAhead.h"
#include "scan/DiscoveryStepper.h"
#include "scan/PositionText.h"

#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QSizeGrip>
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

QStringList LongestStatusTexts() {
    QStringList texts{ScanningForBussesText(),
                      NoBusesText(),
                      NotFoundText(),
                      BoardFoundText(),
                      QStringLiteral("Error Halt: EPrivilege: Privileged instruction"),
                      ReportCopiedText(),
                      NoReportText()};
    // The bus count in hex: 100h when every bus answers, else two digits, the widest of which
    // is a digit twice.
    texts << BusesFoundText(0x100);
    for (std::size_t digit = 0; digit < 16; ++digit)
        texts << BusesFoundText(digit * 0x11);
    return texts;
}

int StatusMessageMargins(const QStatusBar& bar) {
    int right = 12;
    // The grip is counted before the window shows it too.
    if (const auto* grip = bar.findChild<QSizeGrip*>(); grip && bar.isSizeGripEnabled())
        right = std::max(right, grip->sizeHint().width());
    return 6 + right;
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

    int longest = 0;
    for (const QString& text : LongestStatusTexts())
        longest = std::max(longest, status.horizontalAdvance(text));
    int width = longest + StatusMessageMargins(*form.MainStatus);
    if (const QScreen* screen = form.screen())
        width = std::min(width, screen->availableGeometry().width());
    if (width > form.width())
        form.resize(width, form.height());
}
