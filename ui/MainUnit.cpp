// SPDX-License-Identifier: MIT
#include "MainUnit.h"

#include "Accessibility.h"
#include "FontRoom.h"
#include "HealthTip.h"
#include "SystemMessageFont.h"
#include "WindowFrame.h"
#include "monitor/DeviceState.h"
#include "monitor/DropChangedBits.h"
#include "platform/ButtonFace.h"
#include "platform/DefaultErrorHandler.h"
#include "platform/SystemFont.h"
#include "scan/DiscoveryStepper.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <stdexcept>

// Builds the main window in code and ties it to the idle-time discovery scan, the health and
// baseline timers and the status bar. The constructor runs CreateControls, BindHandlers and
// FormCreate in that order, as each uses objects the one before it made. Timer ticks and button
// clicks reach their handlers through RunGuarded. Status text has two layers: statusText keeps the
// lasting text, while a passing one covers it on the bar until StatusMoment fires.
TMainForm* MainForm = nullptr;

namespace {

// The system refused a timer.
class EOutOfResources : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

constexpr int DesignPixelsPerInch = 96;

QLabel* MakeLabel(QWidget* parent, Qt::Alignment alignment, const QString& text = {}) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // what the scan writes is shown, never interpreted
    label->setText(text);
    label->setAlignment(alignment);
    return label;
}

// Qt may give the decimal point as a string of several characters or none; the first is taken, and
// an empty one falls back to '.', as front() needs a character.
QChar FirstCharOfDecimalPoint() {
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.front();
}

} // namespace

QFont DesignFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

// Takes the same four inputs that FormCreate gives ApplySystemMessageFont; change both together,
// or text measured with this font may not match the controls.
QFont ControlFont() {
    return SystemMessageFonts(DesignFont(), QueryMessageFont(), DesignPixelsPerInch,
                              ScreenPixelsPerInch())
        .controls;
}

// Works on a copy of the label's palette, so its other colours stay. Without the auto-fill, a
// plain QLabel would not paint the background colour.
void SetLabelColours(QLabel* label, const QColor& background, const QColor& text) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
}

// Starting a timer that already runs begins its interval anew. A refusal leaves by exception, so
// code after the call can count on a running timer.
void EnableTimer(QTimer* timer) {
    timer->start();
    // Qt reports a timer that the system refused as active, with the id 0.
    if (!timer->isActive() || timer->timerId() <= 0)
        throw EOutOfResources("Not enough timers available");
}

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    // Made first, needing no font: at start another thread holds Qt's font database for a while
    // (TPositionRoomAhead), and the first control to measure a text waits for it.
    const QIcon icon = MorvaneIcon();
    setWindowTitle(QStringLiteral("Morvane"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ButtonFaceColor());
    setPalette(palette);
    setAutoFillBackground(true);

    CreateControls();
    BindHandlers();
    // Must precede FormCreate: MakeRoomForFont only ever widens the window from its current width.
    // If the longest status text and its margins need 538 pixels, 512 becomes 538; if they need
    // 400, it stays 512.
    resize(512, 128);
    DecimalSeparator = FirstCharOfDecimalPoint();
    FormCreate();
    setWindowIcon(icon);
    // Comes last, once fonts and label sizes are settled.
    setMinimumSize(SmallestWindowSize(*this));
}

// The global is cleared only if it points here, so destroying another form leaves it alone.
TMainForm::~TMainForm() {
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::CreateControls() {
    Layout = new TAlignedLayout(this);

    TitleLabel =
        MakeLabel(this, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("Morvane: Quarnel"));
    TitleLabel->resize(512, TitleHeight);
    Layout->AddAligned(TitleLabel, TAlign::Top);

    MainStatus = new QStatusBar(this);
    MainStatus->setFont(SystemStatusFont());
    MainStatus->resize(512, StatusBarHeight);
    // Set directly, not through SetStatusText, which uses StatusMoment and StatusPainting; neither
    // exists yet.
    statusText = QStringLiteral("Not loaded.");
    MainStatus->showMessage(statusText);
    StatusPainting = new TFramePacer(MainStatus);
    Layout->AddAligned(MainStatus, TAlign::Bottom);

    BaselineGroup = new QGroupBox(QStringLiteral("Baseline"), this);
    BaselineGroup->resize(80, 76);
    BaselineGroup->hide();
    BDFPanel = new QWidget(this);
    BDFPanel->resize(PositionLabelSize.width(), 76);
    // The design docks BaselineGroup at the right edge and BDFPanel to its left.
    Layout->AddAligned(BaselineGroup, TAlign::Right);
    Layout->AddAligned(BDFPanel, TAlign::Right);

    auto* bdfLayout = new QVBoxLayout(BDFPanel);
    bdfLayout->setContentsMargins(0, 0, 0, 0);
    bdfLayout->setSpacing(0);
    for (QLabel** label : {&BusLabel, &DeviceLabel, &FunctionLabel}) {
        *label = MakeLabel(BDFPanel, Qt::AlignCenter);
        (*label)->setFixedSize(PositionLabelSize);
        bdfLayout->addWidget(*label);
    }
    bdfLayout->addStretch();
    PositionPainting = new TFramePacer(BDFPanel);

    auto* baselineLayout = new QVBoxLayout(BaselineGroup);
    baselineLayout->setContentsMargins(2, 2, 2, 2);
    BaselineLabel = MakeLabel(BaselineGroup, Qt::AlignCenter);
    BaselineLabel->setWordWrap(true);
    baselineLayout->addWidget(BaselineLabel, 1);
    // Stays outside the group's layout until FormCreate adds it.
    SaveButton = new QPushButton(QStringLiteral("Save"), BaselineGroup);
    SaveButton->setFixedSize(76, 25);
    SaveButton->hide();

    HealthGroup = new QGroupBox(QStringLiteral("Health"), this);
    HealthGroup->resize(80, 76);
    HealthGroup->hide();
    Layout->AddAligned(HealthGroup, TAlign::Left);
    auto* healthLayout = new QVBoxLayout(HealthGroup);
    healthLayout->setContentsMargins(2, 2, 2, 2);
    HealthLabel = MakeLabel(HealthGroup, Qt::AlignCenter);
    HealthLabel->setWordWrap(true);
    healthLayout->addWidget(HealthLabel);
    Button1 = new QPushButton(QStringLiteral("Reset"), HealthGroup);
    Button1->setGeometry(2, 50, 76, 25);
    Button1->hide();

    // The timers only get their intervals here; EnableTimer starts one when it is needed.
    HealthScanTimer = new QTimer(this);
    HealthScanTimer->setInterval(1000);
    BaselineScanTimer = new QTimer(this);
    BaselineScanTimer->setInterval(LearnerInterval);

    Application = new TIdleDriver(this);
    // Both notices must exist before BindHandlers, where InstallAccessibility registers them.
    VerdictNotice = new TVerdictNotice(this);
    ReportNotice = new TSpokenNotice(this);
    StatusMoment = new QTimer(this);
    StatusMoment->setSingleShot(true);
    StatusMoment->setInterval(3000);
}

void TMainForm::BindHandlers() {
    connect(HealthScanTimer, &QTimer::timeout, this,
            [this] { RunGuarded([this] { HealthScanTimerTimer(); }); });
    connect(BaselineScanTimer, &QTimer::timeout, this,
            [this] { RunGuarded([this] { BaselineScanTimerTimer(); }); });
    connect(SaveButton, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { SaveButtonClick(); }); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { SaveButtonClick(); }); });
    connect(StatusMoment, &QTimer::timeout, this, [this] { ShowInStatusBar(statusText); });
    // Qt runs a signal's slots in the order they were connected, so this stays below the
    // HealthScanTimer connection: the tooltip then refreshes after the tick's handler has run.
    InstallHealthTip(*this);
    InstallAccessibility(*this);
}

void TMainForm::FormCreate() {
    // The design font is never set on the window: the controls would measure their texts in it
    // (a font Qt has to look up) only to drop it.
    ApplySystemMessageFont(*this, DesignFont(), QueryMessageFont(), DesignPixelsPerInch,
                           ScreenPixelsPerInch());
    // Measures the controls' fonts, so it has to follow the call that sets them.
    MakeRoomForFont(*this);
    // From here on Save sits along the bottom edge of its group.
    static_cast<QVBoxLayout*>(BaselineGroup->layout())->addWidget(SaveButton, 0, Qt::AlignHCenter);
    ScanAddress = 0;
    Application->Install([this](bool& Done) { BusScanIdle(Done); });
    SetStatusText(ScanningForBussesText());
}

// The lasting text, even while a passing one is on the bar.
QString TMainForm::StatusText() const {
    return statusText;
}

void TMainForm::SetStatusText(const QString& text) {
    statusText = text;
    // The program's news goes before a passing text.
    StatusMoment->stop();
    ShowInStatusBar(text);
}

// Leaves statusText alone, so StatusMoment can put it back after 3 seconds. A second call restarts
// the wait: calls at 0 and 2 seconds bring the lasting text back at 5.
void TMainForm::ShowForAMoment(const QString& text) {
    ShowInStatusBar(text);
    StatusMoment->start();
}

// Once the controls are made, status changes go through here, which keeps the pacing call ahead of
// the change and the tooltip in step with the text.
void TMainForm::ShowInStatusBar(const QString& text) {
    StatusPainting->BeforeChange();
    if (text.isEmpty())
        MainStatus->clearMessage();
    else
        MainStatus->showMessage(text);
    UpdateStatusToolTip();
}

// A status text too long for the bar ("Error Halt: " with a file name) is cut off on screen;
// its tooltip then shows it whole.
void TMainForm::UpdateStatusToolTip() {
    const QString text = MainStatus->currentMessage();
    const int room = MainStatus->width() - StatusMessageMargins(*MainStatus);
    const bool fits = QFontMetrics(MainStatus->font()).horizontalAdvance(text) <= room;
    // As plain text: a bus file's line in an error is shown as written, never as markup.
    MainStatus->setToolTip(fits ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}

// A new width can cut off a text that fitted, or make room for one that did not.
void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateStatusToolTip();
}

void TMainForm::changeEvent(QEvent* event) {
    // Keeps the separator in step when the locale changes while the window is open; the
    // constructor read it only once.
    if (event->type() == QEvent::LocaleChange)
        DecimalSeparator = FirstCharOfDecimalPoint();
    QWidget::changeEvent(event);
}
