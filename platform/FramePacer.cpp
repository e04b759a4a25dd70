// SPDX-License-Identifier: MIT
#include "FramePacer.h"

#include <QWidget>

TFramePacer::TFramePacer(QWidget* area) : QObject(area), area(area) {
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
    deferring = false;
    area->setUpdatesEnabled(true);
    frame.start(); // that repaint belongs to the next frame
}
