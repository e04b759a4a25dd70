// SPDX-License-Identifier: MIT
// The system's button-face colour: the background of dialogs and of the main window.
#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>

inline QColor ButtonFaceColor() {
    return QApplication::palette().color(QPalette::Button);
}
