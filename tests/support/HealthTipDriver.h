// SPDX-License-Identifier: MIT
// The Health label's tooltip as a user raises it: a hover over the label, and the tip's widget.
#pragma once

#include "ui/MainUnit.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

// Hovers over the Health label; the tooltip's text as plain lines, or empty when none shows.
inline QString HoverHealthLabel(TMainForm& form) {
    QLabel* label = form.HealthLabel;
    const QPoint inside = label->rect().center();
    QHelpEvent help(QEvent::ToolTip, inside, label->mapToGlobal(inside));
    QCoreApplication::sendEvent(label, &help);
    if (!QToolTip::isVisible())
        return {};
    QTextDocument document;
    document.setHtml(QToolTip::text());
    return document.toPlainText();
}

// The tooltip's own widget while it shows, or nullptr.
inline QWidget* ShownTipLabel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return widget;
    return nullptr;
}
