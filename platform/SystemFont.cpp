// SPDX-License-Identifier: MIT
#include "SystemFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScreen>

#include <cmath>

int ScreenPixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

std::optional<TMessageFontMetrics> QueryMessageFont() {
    const QFont font = QApplication::font("QMessageBoxLabel");
    int pixels = font.pixelSize();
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
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}
