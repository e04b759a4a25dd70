// SPDX-License-Identifier: MIT
#include "IdleDriver.h"

#include "DefaultErrorHandler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

TIdleDriver::TIdleDriver(QWidget* mainWindow) : QObject(mainWindow), mainWindow(mainWindow) {
    // A zero-interval timer fires whenever the event queue has been drained.
    zeroTimer.setInterval(0);
    connect(&zeroTimer, &QTimer::timeout, this, [this] { StepWhenIdle(); });
    firstPaintWait.setSingleShot(true);
    firstPaintWait.setTimerType(Qt::PreciseTimer);
    firstPaintWait.setInterval(FirstPaintWaitMs);
    connect(&firstPaintWait, &QTimer::timeout, this, [this] {
        painted = true;
        Arm();
    });
    mainWindow->installEventFilter(this);
}

void TIdleDriver::Install(Handler newHandler) {
    handler = std::move(newHandler);
    Arm();
}

void TIdleDriver::Uninstall() {
    handler = nullptr;
    zeroTimer.stop();
    if (waitingForEvent) {
        QCoreApplication::instance()->removeEventFilter(this);
        waitingForEvent = false;
    }
}

bool TIdleDriver::RunOnce() {
    bool done = true;
    if (!handler || blocked)
        return done;
    // A copy, because the handler may install its successor or uninstall itself.
    const Handler step = handler;
    RunGuarded([&] { step(done); });
    if (done && handler)
        WaitForEvent();
    return done;
}

void TIdleDriver::StepWhenIdle() {
    if (!painted && mainWindow->isVisible()) {
        // Shown but not painted yet: the first paint comes first.
        zeroTimer.stop();
        if (!firstPaintWait.isActive())
            firstPaintWait.start();
        return;
    }
    RunOnce();
}

void TIdleDriver::Arm() {
    if (handler && !blocked)
        zeroTimer.start();
}

void TIdleDriver::WaitForEvent() {
    zeroTimer.stop();
    if (!waitingForEvent) {
        QCoreApplication::instance()->installEventFilter(this);
        waitingForEvent = true;
    }
}

bool TIdleDriver::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mainWindow && event->type() == QEvent::Paint && !painted) {
        // The zero timer fires once this paint is done and nothing else waits.
        painted = true;
        firstPaintWait.stop();
        Arm();
    }
    if (watched == mainWindow && event->type() == QEvent::WindowBlocked) {
        blocked = true;
        zeroTimer.stop();
    } else if (watched == mainWindow && event->type() == QEvent::WindowUnblocked) {
        blocked = false;
        Arm();
    } else if (waitingForEvent) {
        QCoreApplication::instance()->removeEventFilter(this);
        waitingForEvent = false;
        Arm();
    }
    return false;
}
