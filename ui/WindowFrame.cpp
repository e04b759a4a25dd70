// SPDX-License-Identifier: MIT
#include "WindowFrame.h"

#include "MainUnit.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QStatusBar>

#include <algorithm>

QIcon MorvaneIcon() {
    return QIcon(QStringLiteral(":/morvane.svg"));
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
