// SPDX-License-Identifier: MIT
#include "WindowFrame.h"

#include "MainUnit.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QResource>
#include <QStatusBar>

#include <algorithm>

QIcon MorvaneIcon() {
    // Every size the build drew (MORVANE_ICON_SIZES), square, 4 bytes a pixel; a desktop takes
    // the ones it needs. Named, not listed: listing the resources costs a millisecond at start.
    QIcon icon;
    for (const int side : {MORVANE_ICON_SIZES}) {
        const QResource drawn(QStringLiteral(":/morvane-%1.rgba").arg(side));
        const QByteArray pixels = drawn.uncompressedData();
        if (pixels.size() == qsizetype(side) * side * 4)
            icon.addPixmap(
                QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(pixels.constData()), side,
                                          side, QImage::Format_RGBA8888_Premultiplied)));
    }
    return icon;
}

QSize SmallestWindowSize(const TMainForm& form) {
    // Across: the title's text, or the designed widths of the health group beside the position
    // panel, whichever is wider.
    const int titleWidth =
        QFontMetrics(form.TitleLabel->font()).horizontalAdvance(form.TitleLabel->text()) +
        2 * form.TitleLabel->fontMetrics().averageCharWidth();
    const int middleWidth = form.HealthGroup->width() + form.BDFPanel->width();
    const int width =
        std::max({titleWidth, middleWidth, form.MainStatus->minimumSizeHint().width()});

    // Down: the title and the status bar, with the three position labels or the health group
    // (its title and two lines of text) between them, whichever is taller.
    const int panelHeight = form.BDFPanel->layout()->minimumSize().height();
    const QFontMetrics healthText(form.HealthLabel->font());
    const int healthHeight = form.HealthGroup->minimumSizeHint().height() -
                             form.HealthLabel->minimumSizeHint().height() +
                             2 * healthText.lineSpacing();
    const int height =
        form.TitleLabel->height() + std::max(panelHeight, healthHeight) + form.MainStatus->height();
    return {width, height};
}
