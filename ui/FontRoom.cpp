// SPDX-License-Identifier: MIT
#include "FontRoom.h"

#include "HealthTip.h"
#include "MainUnit.h"
#include "platform/HexText.h"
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

QStringList LongestStatusTexts() {
    QStringList texts{QStringLiteral("Scanning for busses…"),
                      QStringLiteral("Failed to find any PCI-type busses."),
                      QStringLiteral("Device not found."),
                      QStringLiteral("Found device. Scanning health…"),
                      QStringLiteral("Error Halt: EPrivilege: Privileged instruction"),
                      ReportCopiedText(),
                      NoReportText()};
    // The bus count in hex: 100h when every bus answers, else two digits, the widest of which
    // is a digit twice.
    QStringList counts{QStringLiteral("100")};
    for (uint32_t digit = 0; digit < 16; ++digit)
        counts << IntToHex(digit * 0x11, 2);
    for (const QString& count : counts)
        texts << QStringLiteral("Found ") + count +
                     QStringLiteral("h busses, Scanning for devices…");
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

    int longest = 0;
    for (const QString& text : LongestStatusTexts())
        longest = std::max(longest, status.horizontalAdvance(text));
    int width = longest + StatusMessageMargins(*form.MainStatus);
    if (const QScreen* screen = form.screen())
        width = std::min(width, screen->availableGeometry().width());
    if (width > form.width())
        form.resize(width, form.height());
}
