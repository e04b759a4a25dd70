// SPDX-License-Identifier: MIT
#include "HealthTip.h"

#include "HealthTipTesting.h"
#include "MainUnit.h"
#include "monitor/DeviceState.h"
#include "monitor/HealthReport.h"
#include "platform/SystemFont.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QShortcut>
#include <QToolTip>

THealthTime (*HealthTipNow)() = THealthClock::now;

QString CurrentHealthReport() {
    return HealthReportText(
        {HealthRecord, Baseline, WatchMask, ScanAddress, HealthTipNow(), QLocale()});
}

namespace {

// Shows the report when the Health label is asked for its tooltip.
class THealthTipFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip)
            return false;
        const QString text = CurrentHealthReport();
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            const QString family = SystemFixedFont().family();
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                               FixedWidthHtml(text, family), static_cast<QWidget*>(watched));
        }
        return true;
    }
};

} // namespace

void InstallHealthTip(TMainForm& form) {
    form.HealthLabel->installEventFilter(new THealthTipFilter(form.HealthLabel));
    auto* copy = new QShortcut(QKeySequence::Copy, &form);
    QObject::connect(copy, &QShortcut::activated, &form, [] {
        const QString text = CurrentHealthReport();
        if (!text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
    });
}
