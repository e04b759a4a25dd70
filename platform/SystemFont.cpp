// SPDX-License-Identifier: MIT
#include "SystemFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScreen>

#include <cmath>

int ScreenPixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the answer is 96, at which a font of 72 points is 96 pixels high.
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

std::optional<TMessageFontMetrics> QueryMessageFont() {
    const QFont font = QApplication::font("QMessageBoxLabel");
    int pixels = font.pixelSize();
    // A font set in points reports a pixel size of -1, so its height is worked out here: 10 points
    // at 96 pixels per inch give 13.33, rounded to 13.
    if (pixels <= 0 && font.pointSizeF() > 0)
        pixels = static_cast<int>(std::lround(font.pointSizeF() * ScreenPixelsPerInch() / 72.0));
    if (pixels <= 0)
        return std::nullopt;
    return TMessageFontMetrics{-pixels, font.family().left(31)};
}

QFont SystemStatusFont() {
    QFont font = QApplication::font("QStatusBar");
    // Mark every property as set, so the window's font never reaches the status bar.
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}

QFont SystemFixedFont() {
    return FixedPitchFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

QFont FixedPitchFont(const QFont& themeFont) {
    // QFontInfo tells of the font the system really matched, not of the one asked for.
    if (QFontInfo(themeFont).fixedPitch())
        return themeFont;
    QFont font = themeFont;
    font.setFamilies({QStringLiteral("monospace")});
    font.setStyleHint(QFont::TypeWriter);
    if (QFontInfo(font).fixedPitch())
        return font;
    // No usable "monospace": the first fixed-pitch family the database lists is taken, at the
    // theme font's size.
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family)) {
            font.setFamilies({family});
            return font;
        }
    }
    // Without a fixed-pitch family the caller gets the proportional theme font back.
    return themeFont;
}
