// SPDX-License-Identifier: MIT
// Gives the window the system's message font, sized as a 96-ppi desktop would size it.
#pragma once

#include "platform/SystemFont.h"

#include <QFont>
#include <QString>

#include <optional>

class QWidget;

struct TMessageFontSizes {
    QString face;
    int windowPixels = 0;  // the window's own font height
    int controlPixels = 0; // the height its controls show
};

// The arithmetic: `currentPixels` and `currentPpi` describe the window font before the change.
TMessageFontSizes MessageFontSizes(const std::optional<TMessageFontMetrics>& metrics,
                                   const QString& currentFace, int currentPixels, int currentPpi,
                                   int screenPpi);

// The window's own font and its controls' font that replace `current`, the window's font as
// designed (at `currentPpi`).
struct TWindowFonts {
    QFont window;
    QFont controls;
};
TWindowFonts SystemMessageFonts(const QFont& current,
                                const std::optional<TMessageFontMetrics>& metrics, int currentPpi,
                                int screenPpi);

// Replaces `current`, the window's font as designed (at `currentPpi`), with the system's message
// font and applies the sizes to `window` and its controls; the status bar keeps its own font.
void ApplySystemMessageFont(QWidget& window, const QFont& current,
                            const std::optional<TMessageFontMetrics>& metrics, int currentPpi,
                            int screenPpi);
