// SPDX-License-Identifier: MIT
#include "FramePacer.h"

#include <QPaintEvent>
#include <QWidget>

TFramePacer::TFramePacer(QWidget* area) : QObject(area), area(area) {
    area->parentWidget()->installEventFilter(this);
    frame.setSingleShot(true);
    frame.setTimerType(Qt::PreciseTimer);
    frame.setInterval(FrameMs);
    connect(&frame, &QTimer::timeout, this, [this] { EndFrame(); });
}

void TFramePacer::BeforeChange() {
    if (!frame.isActive()) {
        frame.start(); // this change is the frame's repaint
    } else if (!deferring) {
        // Repaint requests are dropped from here on; enabling updates again repaints the area.
        area->setUpdatesEnabled(false);
        deferring = true;
    }
}

void TFramePacer::EndFrame() {
    if (!deferring)
        return;
    PaintNow();
    frame.start(); // that repaint belongs to the next frame
}

void TFramePacer::PaintNow() {
    deferring = false;
    area->setUpdatesEnabled(true);
}

bool TFramePacer::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::Paint ||
        !static_cast<QPaintEvent*>(event)->region().intersects(area->geometry()))
        return false;
    // The parent is painted before its children: with updates on again, the area is painted in
    // the same pass instead of being left out of it.
    if (deferring)
        PaintNow();
    // Painted now, as by the window's first paint or an expose: a frame starts, and changes
    // right after it wait for the frame's end rather than pay for a second paint straight away.
    frame.start();
    return false;
}
