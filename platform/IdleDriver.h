// SPDX-License-Identifier: MIT
// Idle processing: the installed handler runs whenever the event queue is empty.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

class TIdleDriver : public QObject {
    Q_OBJECT
  public:
    // A handler gets a flag that starts out true; a handler that sets it to false is called again
    // as soon as the queue is empty, without the loop blocking. One that leaves it true is called
    // again after the next event arrives.
    using Handler = std::function<void(bool& Done)>;

    // Idle processing pauses while `mainWindow` is blocked by a modal window. Once the window is
    // shown, it starts with the window's first paint: the paint the X server is yet to ask for is
    // work waiting, like any event in the queue.
    explicit TIdleDriver(QWidget* mainWindow);

    // How long idle processing waits for a shown window's first paint: a window that is not
    // exposed (shown minimized, say) is never painted.
    static constexpr int FirstPaintWaitMs = 200;

    void Install(Handler handler);
    void Uninstall();
    bool Installed() const { return static_cast<bool>(handler); }

    // One pass of idle processing, as the loop makes it; returns the handler's Done flag.
    bool RunOnce();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend bool IdleStepPending(const TIdleDriver& driver); // IdleDriverTesting.h

    void Arm();
    void WaitForEvent();
    void StepWhenIdle();

    QWidget* mainWindow;
    QTimer zeroTimer;
    QTimer firstPaintWait;
    bool painted = false; // the main window has been painted at least once
    Handler handler;
    bool blocked = false;
    bool waitingForEvent = false;
};
