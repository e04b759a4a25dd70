// SPDX-License-Identifier: MIT
// A tooltip's text as it reads on screen: QToolTip renders what looks like rich text as such.
#pragma once

#include <QString>
#include <QTextDocument>

inline QString ToolTipReading(const QString& tip) {
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}
