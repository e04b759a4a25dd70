// SPDX-License-Identifier: MIT
// Morvane's one window: the board's health, the scan's position and its status.
#pragma once

#include "platform/AlignedLayout.h"
#include "platform/FramePacer.h"
#include "platform/IdleDriver.h"

#include <QChar>
#include <QFont>
#include <QTimer>
#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;
class QStatusBar;
class TSpokenNotice;
class TVerdictNotice;

class TMainForm : public QWidget {
    Q_OBJECT
  public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Controls, parents before children, in creation order.
    QLabel* TitleLabel;
    QStatusBar* MainStatus;
    QWidget* BDFPanel;
    QLabel* BusLabel;
    QLabel* DeviceLabel;
    QLabel* FunctionLabel;
    QGroupBox* BaselineGroup;
    QLabel* BaselineLabel;
    QPushButton* SaveButton;
    QGroupBox* HealthGroup;
    QLabel* HealthLabel;
    QPushButton* Button1;
    QTimer* HealthScanTimer;
    QTimer* BaselineScanTimer;

    TAlignedLayout* Layout;        // docks the window's controls to its edges
    TIdleDriver* Application;      // the application's idle processing
    TFramePacer* PositionPainting; // paints BDFPanel's labels at the display's pace
    TFramePacer* StatusPainting;   // and MainStatus, whose text discovery sets between steps
    TVerdictNotice* VerdictNotice; // speaks each new verdict to a screen reader
    TSpokenNotice* ReportNotice;   // and what the report commands do
    QTimer* StatusMoment;          // how long a passing status text shows (ShowForAMoment)

    // Handlers.
    void FormCreate();
    void BusScanIdle(bool& Done);
    void DeviceScanIdle(bool& Done);
    // Ends discovery at ScanAddress: takes the baseline, watches every bit, shows the health group,
    // starts the health timer and runs its first tick.
    void HandOver();
    void HealthScanTimerTimer();
    void BaselineScanTimerTimer();
    void SaveButtonClick();

    // The status bar's single text, the program's own state; its tooltip shows it whole when
    // the bar cuts it off.
    QString StatusText() const;
    void SetStatusText(const QString& text);
    // Shows `text` in the status bar for a moment, and then the status text again (at once if
    // the status text changes meanwhile).
    void ShowForAMoment(const QString& text);

    // The first character of the user's decimal separator, read at start and on locale changes.
    QChar DecimalSeparator;

  protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void CreateControls();
    void BindHandlers();
    void ShowInStatusBar(const QString& text);
    void UpdateStatusToolTip();

    QString statusText;
};

// The window's font as designed, which FormCreate replaces with the system's message font.
QFont DesignFont();

// The font FormCreate gives the window's controls, known as soon as the application is.
QFont ControlFont();

// Sets a label's background and text colour.
void SetLabelColours(QLabel* label, const QColor& background, const QColor& text);

// Starts a timer; raises when the system gives no timer.
void EnableTimer(QTimer* timer);

extern TMainForm* MainForm;
