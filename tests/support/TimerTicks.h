// SPDX-License-Identifier: MIT
// Timer ticks delivered the way the event loop delivers them, and the error boxes on screen.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <QTimerEvent>

// One tick of an active timer: the timer event the loop's dispatcher sends when the interval
// has passed, so the tick runs through the handler the window connected. A stopped timer gets
// none, as in the loop. Queued work (an error box) is done before returning.
inline bool DeliverTick(QTimer* timer) {
    if (!timer->isActive())
        return false;
    QTimerEvent tick(timer->timerId());
    QCoreApplication::sendEvent(timer, &tick);
    QCoreApplication::processEvents();
    return true;
}

// Message boxes shown as windows of their own right now.
inline int VisibleMessageBoxes() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget) && widget->isVisible())
            ++count;
    return count;
}

// Message boxes that exist at all, shown or not (a closed one is deleted).
inline int ExistingMessageBoxes() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget))
            ++count;
    return count;
}
