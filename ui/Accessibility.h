// SPDX-License-Identifier: MIT
// What assistive technology sees of the window: a frame named by its caption, the verdict spoken
// as it changes, the report as the Health label's description and spoken on demand, and nothing
// to press in the controls that stay hidden.
#pragma once

#include "VerdictAnnouncements.h"

#include <QString>
#include <QWidget>

class TMainForm;

// An invisible notice that a screen reader speaks whenever it is shown: Orca 43 speaks a
// notification when it appears, focused or not, and presents no change of a label's text. It has
// no size and paints nothing.
class TSpokenNotice : public QWidget {
    Q_OBJECT
  public:
    explicit TSpokenNotice(QWidget* parent);

    // Speaks `text`, also when it is what was said last.
    void Say(const QString& text);
};

// Tells a screen reader of the verdict as it changes (TVerdictAnnouncements): at each tick,
// and when the user comes back to the window.
class TVerdictNotice : public TSpokenNotice {
    Q_OBJECT
  public:
    explicit TVerdictNotice(QWidget* parent);

    // The verdict of a tick (line breaks read as spaces).
    void Announce(const QString& verdict);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TVerdictAnnouncements announcements;
};

// A text as it reads aloud, line breaks as spaces: the verdict "Back To\r\nOK" is "Back To OK".
QString SpokenText(const QString& shown);

// Gives the window and its controls their accessible roles, names and actions. Call before
// anything asks for the window's accessible interfaces.
void InstallAccessibility(TMainForm& form);
