// SPDX-License-Identifier: MIT
// The system's fonts, as the platform theme gives them.
#pragma once

#include <QFont>
#include <QString>

#include <optional>

// The message font of the system's non-client metrics: its height as a negative pixel count
// (character height) and its face name.
struct TMessageFontMetrics {
    int lfHeight = 0;
    QString faceName;
};

// Asks the platform theme for its message-box font at the screen's resolution; empty when the
// theme gives no usable font.
std::optional<TMessageFontMetrics> QueryMessageFont();

// The status-bar font of the platform theme, with every property set so that it is not inherited.
QFont SystemStatusFont();

// The platform theme's fixed-pitch font (FixedPitchFont of it).
QFont SystemFixedFont();

// `themeFont` when it is fixed-pitch; else, at its size, the system's "monospace" or the first
// fixed-pitch family of the font database. A theme may give a proportional font as its fixed
// one: qt6ct without a fixed font set gives its general font.
QFont FixedPitchFont(const QFont& themeFont);

// The screen's logical resolution in pixels per inch.
int ScreenPixelsPerInch();
