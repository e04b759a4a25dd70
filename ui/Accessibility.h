// SPDX-License-Identifier: MIT
// What assistive technology sees of the window: a frame named by its caption, the verdict spoken
// as it changes, the report as the Health label's description, and nothing to press in the
// controls that stay hidden.
#pragma once

#include <QString>
#include <QWidget>

class TMainForm;

// An invisible notice that a screen reader speaks whenever it is shown; shown anew with each
// changed verdict. It has no size and paints nothing.
class TVerdictNotice : public QWidget {
    Q_OBJECT
  public:
    explicit TVerdictNotice(QWidget* parent);

    // Speaks `verdict` (line breaks read as spaces) unless it is the verdict already spoken.
    void Announce(const QString& verdict);

  private:
    QString spoken;
};

// A text as it reads aloud, line breaks as spaces: the verdict "Back To\r\nOK" is "Back To OK".
QString SpokenText(const QString& shown);

// Gives the window and its controls their accessible roles, names and actions. Call before
// anything asks for the window's accessible interfaces.
void InstallAccessibility(TMainForm& form);
