// SPDX-License-Identifier: MIT
#include "HealthTip.h"

#include "Accessibility.h"
#include "HealthTipTesting.h"
#include "MainUnit.h"
#include "monitor/DeviceState.h"
#include "monitor/HealthReport.h"
#include "platform/SystemFont.h"

#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

THealthTime (*HealthTipNow)() = THealthClock::now;

QString CurrentHealthReport() {
    return HealthReportText(
        {HealthRecord, Baseline, WatchMask, ScanAddress, HealthTipNow(), QLocale()});
}

QString ReportCopiedText() {
    return QStringLiteral("Report copied");
}

QString MoreLinesText(qsizetype count) {
    return QStringLiteral("… %1 more lines: Ctrl+C copies the whole report.").arg(count);
}

QString ReportKeysText() {
    return QStringLiteral("F1 reads the report behind the verdict; Ctrl+C copies it.");
}

QString NoReportText() {
    return QStringLiteral("No report: the board has not been read.");
}

QString FixedWidthHtml(const QString& text, const QFont& fixedFont) {
    // The family the font database matched, not an alias such as "monospace" that rich text
    // might resolve otherwise; the size, because a style sheet may give tooltips another.
    const QString size = fixedFont.pixelSize() > 0
                             ? QString::number(fixedFont.pixelSize()) + QStringLiteral("px")
                             : QString::number(fixedFont.pointSizeF()) + QStringLiteral("pt");
    return QStringLiteral("<pre style=\"font-family: '") +
           QFontInfo(fixedFont).family().toHtmlEscaped() + QStringLiteral("'; font-size: ") + size +
           QStringLiteral("\">") + text.toHtmlEscaped() + QStringLiteral("</pre>");
}

namespace {

// The report's font in the tooltip: fixed-pitch, so that its table's columns line up, at the
// size of the desktop's tooltips.
QFont ReportFont() {
    QFont font = SystemFixedFont();
    const QFont tip = QToolTip::font();
    if (tip.pixelSize() > 0)
        font.setPixelSize(tip.pixelSize());
    else if (tip.pointSizeF() > 0)
        font.setPointSizeF(tip.pointSizeF());
    return font;
}

// The size Qt's tooltip takes for `html`: a label as its tooltip is one (in the tooltips' font,
// with their margin and indent, word-wrapped as rich text), one pixel wider, as Qt makes it.
QSize TipSize(QLabel& probe, const QString& html) {
    probe.setText(html);
    return probe.sizeHint() + QSize(1, 0);
}

// The report as the tooltip shows it in `font` for the pointer at `at`: no wider than the screen
// `label` is on, and no taller than the room below or above the pointer (the tooltip goes there,
// and closes when it comes under the pointer). Long lines are wrapped; lines past the room's
// height are left out, and the last lines say how many. Each candidate is measured as Qt lays the
// tooltip out, so the room left for its frame and margins is whatever the style gives them.
QString ReportForScreen(const QString& report, const QWidget& label, const QFont& font,
                        const QPoint& at) {
    const QScreen* screen = label.screen();
    if (!screen)
        return report;
    QLabel probe;
    probe.setFont(QToolTip::font());
    probe.setMargin(1 +
                    probe.style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, &probe));
    probe.setFrameStyle(QFrame::NoFrame);
    probe.setIndent(1);
    probe.setWordWrap(true);
    const auto sizeOf = [&](const QStringList& lines) {
        return TipSize(probe, FixedWidthHtml(lines.join(QLatin1Char('\n')), font));
    };
    const QRect room = screen->availableGeometry();
    // Qt puts a tooltip 16 pixels below the pointer, or 24 above it where it does not fit.
    const int height = std::max(room.bottom() - at.y() - 16, at.y() - 24 - room.top());
    // Every character of a fixed-pitch font is as wide; "W" is the widest where it is not.
    const QFontMetricsF metrics(font);
    const qreal character = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('W')));
    int columns = std::max(1, int(room.width() / character));
    QStringList lines = WrappedReport(report, columns).split(QLatin1Char('\n'));
    while (columns > 1 && sizeOf(lines).width() > room.width())
        lines = WrappedReport(report, --columns).split(QLatin1Char('\n'));
    if (sizeOf(lines).height() <= height)
        return lines.join(QLatin1Char('\n'));
    // The most lines that fit with the count of those left out after them.
    const auto shortened = [&](qsizetype keep) {
        return lines.first(keep) +
               WrappedReport(MoreLinesText(lines.size() - keep), columns).split(QLatin1Char('\n'));
    };
    qsizetype fits = 1, tooMany = lines.size();
    while (tooMany - fits > 1) {
        const qsizetype keep = (fits + tooMany) / 2;
        (sizeOf(shortened(keep)).height() <= height ? fits : tooMany) = keep;
    }
    return shortened(fits).join(QLatin1Char('\n'));
}

// Shows the report when the Health label is asked for its tooltip, and keeps a shown report true
// at each tick while the pointer rests on the label.
class THealthTipFilter : public QObject {
  public:
    explicit THealthTipFilter(QLabel* label) : QObject(label), label(label) {}

    void Refresh() {
        if (QToolTip::isVisible() && QToolTip::text() == shown)
            Show(shownAt);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ToolTip)
            return false;
        if (!Show(static_cast<QHelpEvent*>(event)->globalPos()))
            event->ignore();
        return true;
    }

  private:
    bool Show(const QPoint& at) {
        const QString text = CurrentHealthReport();
        if (text.isEmpty()) {
            QToolTip::hideText();
            shown.clear();
            return false;
        }
        const QFont font = ReportFont();
        shown = FixedWidthHtml(ReportForScreen(text, *label, font, at), font);
        shownAt = at;
        QToolTip::showText(at, shown, label);
        return true;
    }

    QLabel* label;
    QString shown; // the tooltip's text as last shown here
    QPoint shownAt;
};

} // namespace

void InstallHealthTip(TMainForm& form) {
    auto* tip = new THealthTipFilter(form.HealthLabel);
    form.HealthLabel->installEventFilter(tip);
    // After the tick's own handler, which was connected first.
    QObject::connect(form.HealthScanTimer, &QTimer::timeout, tip, [tip] { tip->Refresh(); });

    auto* copy = new QShortcut(QKeySequence::Copy, &form);
    QObject::connect(copy, &QShortcut::activated, &form, [&form] {
        const QString text = CurrentHealthReport();
        if (text.isEmpty()) {
            form.ReportNotice->Say(NoReportText());
            return;
        }
        QGuiApplication::clipboard()->setText(text);
        form.ShowForAMoment(ReportCopiedText());
        form.ReportNotice->Say(ReportCopiedText());
    });
    // F1: the report itself, read out. Orca 43 speaks a notification at once, and the label's
    // description, which holds the same report, in none of its commands.
    auto* speak = new QShortcut(QKeySequence(Qt::Key_F1), &form);
    QObject::connect(speak, &QShortcut::activated, &form, [&form] {
        const QString text = CurrentHealthReport();
        form.ReportNotice->Say(text.isEmpty() ? NoReportText() : text);
    });
}
