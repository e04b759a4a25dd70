// SPDX-License-Identifier: MIT
// Paints an area that changes faster than the display can show at the display's pace: at most
// one repaint a frame, and never more than one frame behind what the widgets hold. Whenever its
// parent is painted over the area anyway (an expose, a grab), the area is painted as it is now.
#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

class TFramePacer : public QObject {
    Q_OBJECT
  public:
    static constexpr int FrameMs = 16; // about one frame of a 60 Hz display

    // Paces the repaints of `area` (a child widget) and its children.
    explicit TFramePacer(QWidget* area);

    // Call before changing what the area shows. A frame starts with each paint of the area: the
    // first change after a frame is painted as usual, and those made while a frame lasts are
    // painted together when it ends.
    void BeforeChange();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void EndFrame();
    void PaintNow();

    QWidget* area;
    QTimer frame;
    bool deferring = false;
};
