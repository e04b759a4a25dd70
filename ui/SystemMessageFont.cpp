// SPDX-License-Identifier: MIT
#include "SystemMessageFont.h"

#include <QFont>
#include <QStatusBar>
#include <QWidget>

#include <cmath>
#include <cstdlib>

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long magnitude = (std::llabs(product) * 2 + std::llabs(c)) / (2 * std::llabs(c));
    return static_cast<int>((product < 0) != (c < 0) ? -magnitude : magnitude);
}

} // namespace

TMessageFontSizes MessageFontSizes(const std::optional<TMessageFontMetrics>& metrics,
                                   const QString& currentFace, int currentPixels, int currentPpi,
                                   int screenPpi) {
    TMessageFontSizes sizes;
    if (metrics) {
        // std::nearbyint in the default rounding mode: a value exactly halfway goes to the even
        // neighbour.
        sizes.windowPixels = static_cast<int>(std::nearbyint(metrics->lfHeight * -0.75));
        sizes.face = metrics->faceName.isEmpty() ? currentFace : metrics->faceName;
    } else {
        // The current size in points at the font's own resolution.
        sizes.windowPixels = std::abs(MulDiv(currentPixels, 72, currentPpi));
        sizes.face = QStringLiteral("Tahoma");
    }
    // At 72 ppi points equal pixels; the controls take the size in points at the screen's ppi.
    sizes.controlPixels = MulDiv(sizes.windowPixels, screenPpi, 72);
    return sizes;
}

TWindowFonts SystemMessageFonts(const QFont& current,
                                const std::optional<TMessageFontMetrics>& metrics, int currentPpi,
                                int screenPpi) {
    TWindowFonts fonts{current, current};
    const int currentPixels = current.pixelSize() > 0
                                  ? current.pixelSize()
                                  : qRound(current.pointSizeF() * currentPpi / 72.0);
    const TMessageFontSizes sizes =
        MessageFontSizes(metrics, current.family(), currentPixels, currentPpi, screenPpi);
    fonts.window.setFamily(sizes.face);
    fonts.window.setPixelSize(std::max(1, sizes.windowPixels));
    fonts.controls = fonts.window;
    fonts.controls.setPixelSize(std::max(1, sizes.controlPixels));
    return fonts;
}

void ApplySystemMessageFont(QWidget& window, const QFont& current,
                            const std::optional<TMessageFontMetrics>& metrics, int currentPpi,
                            int screenPpi) {
    const TWindowFonts fonts = SystemMessageFonts(current, metrics, currentPpi, screenPpi);
    // The controls first: a group box measures its title whenever its font changes, and would
    // otherwise load the window's own font, which no control shows, only to drop it.
    for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!qobject_cast<QStatusBar*>(control))
            control->setFont(fonts.controls);
    }
    window.setFont(fonts.window);
}
