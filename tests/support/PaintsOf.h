// SPDX-License-Identifier: MIT
// Counts the paint events of one widget; with Swallow, they go no further (an event filter
// installed last sees events first).
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

class PaintsOf : public QObject {
  public:
    enum TMode { Count, Swallow };
    explicit PaintsOf(QWidget* widget, TMode mode = Count) : mode(mode) {
        widget->installEventFilter(this);
    }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        ++count;
        return mode == Swallow;
    }

  private:
    TMode mode;
};
