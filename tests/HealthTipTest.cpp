// SPDX-License-Identifier: MIT
// The Health label's tooltip and Ctrl+C, read back from the running window on the example buses,
// driven by timer ticks one at a time: which dwords differ, their names and values, per verdict.
#include "ui/HealthTip.h"
#include "FormDriver.h"
#include "HealthTipDriver.h"
#include "TimerTicks.h"
#include "ToolTipReading.h"
#include "VeldroTesting.h"
#include "monitor/HealthReport.h"
#include "platform/SystemFont.h"
#include "ui/Accessibility.h"
#include "ui/HealthTipTesting.h"

#include <QAccessible>
#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>

namespace {

// The label's own wording, which differs from the report's: the label says "Mismatch!" and breaks
// "Back To OK" with a carriage return and line feed, while the report has "Mismatch:" and keeps
// "Back To OK" on one line. These constants therefore can't serve as the start of a report.
const QString Ok = QStringLiteral("OK");
const QString Mismatch = QStringLiteral("Mismatch!");
const QString BackToOk = QStringLiteral("Back To\r\nOK");

// Rows of the table of differing dwords, as the tooltip writes them.
const QString InterruptLine =
    QStringLiteral("3Ch       0000010B  0000010A  00000001  Interrupt Line: 0Bh → 0Ah");
const QString InterruptStatus =
    QStringLiteral("04h       02100007  02180007  00080000  Status: Interrupt Status off → on");
const QString DecodingOff =
    QStringLiteral("04h       02100007  02100000  00000007  Command: I/O Space on → off, "
                   "Memory Space on → off, Bus Master on → off");
const QString D3Hot = QStringLiteral(
    "44h       00000008  0000000B  00000003  Power Management (40h) PMCSR: PowerState D0 → D3hot");
// The causes the first line names for them.
const QString Reconfigured =
    QStringLiteral("interrupts were reconfigured (Interrupt Line 0Bh → 0Ah); ");
const QString Slept = QStringLiteral("the power state changed (D0 → D3hot); ");
const QString TableHead = QStringLiteral("Offset    Snapshot  Now       Changed   Register");

// The tooltip's clock: 75 s after the snapshot was taken.
THealthTime SnapshotPlus75s() {
    // Reads the record at each call, so the age is 1 min 15 s whichever moment the run took its
    // snapshot, and it doesn't grow while a test runs.
    return HealthRecord.BaselineTakenAt + std::chrono::seconds(75);
}

// Uses the program's own formatter with the default locale. These tests therefore check which
// moment is shown, not how it is written.
QString Time(THealthTime moment) {
    return TimeOfDay(moment, QLocale());
}

} // namespace

class HealthTipTest : public QObject {
    Q_OBJECT
    QTemporaryDir scratch;
    // Empty until StartOn makes a window; cleanup destroys it, so no two tests share one.
    std::unique_ptr<TMainForm> form;

    // Gives the path of an example bus. The vanishing board is the lone board's file with one
    // directive put in front, written to the scratch directory. An empty path comes back if either
    // file can't be opened.
    QString BusFile(const QString& name) {
        if (name == QStringLiteral("quarnel-vanish")) {
            // The board's function reads all ones for tick 1's 64 reads (1 in the device scan,
            // 2-65 the snapshot, 66-129 the hand-over's tick).
            QFile alone(QStringLiteral(MORVANE_SOURCE_DIR "/buses/quarnel-alone.lspci"));
            QFile vanish(scratch.filePath(QStringLiteral("vanish.lspci")));
            if (!alone.open(QIODevice::ReadOnly) || !vanish.open(QIODevice::WriteOnly))
                return {};
            // 1 scan read, 64 for the snapshot and 64 for the hand-over's tick make 129, so tick 1
            // reads from 130 to 193. The range must move if the program reads more or less before
            // that. The file is closed, and so written out, when the function returns.
            vanish.write("@vanish 00:03.0 130..193\n" + alone.readAll());
            return vanish.fileName();
        }
        return QStringLiteral(MORVANE_SOURCE_DIR "/buses/") + name + QStringLiteral(".lspci");
    }

    // A program start on `bus`, scanned to its end.
    void StartOn(const QString& bus) {
        // On return the snapshot is taken and the hand-over has already made one tick, so the
        // ticks a test delivers count from 1 after that.
        form = NewFormOnBusFile(BusFile(bus));
        RunIdle(*form);
    }

    QString Hover() { return HoverHealthLabel(*form); }
    static QWidget* TipLabel() { return ShownTipLabel(); }

    // The lines after the table head, or an empty list when there is none, as in an OK report. A
    // head broken by wrapping isn't found either, so long rows are better taken from
    // CurrentHealthReport.
    static QStringList Rows(const QString& report) {
        const QStringList lines = report.split(QLatin1Char('\n'));
        const qsizetype head = lines.indexOf(TableHead);
        return head < 0 ? QStringList() : lines.mid(head + 1);
    }

  private slots:
    // The clock is replaced before a form exists, so the first tooltip already uses it.
    void init() { HealthTipNow = SnapshotPlus75s; }
    // Runs after a failed test too, since QVERIFY and QCOMPARE only return from the slot. The
    // tooltip and window go first, so none of the window's code runs once the real clock is back
    // and the backend changed.
    void cleanup() {
        QToolTip::hideText();
        form.reset();
        HealthTipNow = THealthClock::now;
        veldro32::testing::InstallBackend(nullptr);
        qunsetenv("VELDRO32_SIM");
    }

    void eachVerdictTellsWhatDiffers_data() {
        QTest::addColumn<QString>("bus");
        QTest::addColumn<int>("ticks"); // after the hand-over's own
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("mismatched"); // ticks so far
        QTest::addColumn<QString>("cause");  // what the first line names first

        QTest::newRow("glitch, hand-over")
            << "quarnel-glitch" << 0 << Ok << QStringList() << 0 << QString();
        QTest::newRow("glitch, 1 s")
            << "quarnel-glitch" << 1 << Ok << QStringList() << 0 << QString();
        QTest::newRow("glitch, 2 s")
            << "quarnel-glitch" << 2 << Mismatch << QStringList{InterruptLine} << 1 << Reconfigured;
        QTest::newRow("glitch, 3 s")
            << "quarnel-glitch" << 3 << Mismatch << QStringList{InterruptLine} << 2 << Reconfigured;
        QTest::newRow("glitch, 4 s")
            << "quarnel-glitch" << 4 << BackToOk << QStringList() << 2 << QString();
        QTest::newRow("drift, hand-over")
            << "quarnel-drift" << 0 << Mismatch << QStringList{InterruptStatus} << 1 << QString();
        QTest::newRow("drift, 1 s")
            << "quarnel-drift" << 1 << BackToOk << QStringList() << 1 << QString();
        QTest::newRow("drift, 2 s")
            << "quarnel-drift" << 2 << Mismatch << QStringList{InterruptStatus} << 2 << QString();
        QTest::newRow("sleep, 1 s")
            << "quarnel-sleep" << 1 << Ok << QStringList() << 0 << QString();
        QTest::newRow("sleep, 2 s")
            << "quarnel-sleep" << 2 << Mismatch << QStringList{DecodingOff, D3Hot} << 1 << Slept;
        QTest::newRow("sleep, 4 s")
            << "quarnel-sleep" << 4 << Mismatch << QStringList{DecodingOff, D3Hot} << 3 << Slept;
        QTest::newRow("sleep, 5 s")
            << "quarnel-sleep" << 5 << BackToOk << QStringList() << 3 << QString();
        QTest::newRow("vanish, 2 s")
            << "quarnel-vanish" << 2 << BackToOk << QStringList() << 1 << QString();
    }
    void eachVerdictTellsWhatDiffers() {
        QFETCH(QString, bus);
        QFETCH(int, ticks);
        QFETCH(QString, verdict);
        QFETCH(QStringList, rows);
        QFETCH(int, mismatched);
        QFETCH(QString, cause);
        StartOn(bus);
        for (int i = 0; i < ticks; ++i)
            QVERIFY(DeliverTick(form->HealthScanTimer));
        QCOMPARE(form->HealthLabel->text(), verdict);

        // The report line by line; the tooltip shows it with its long lines wrapped.
        const QString shown = Hover();
        const QStringList lines = CurrentHealthReport().split(QLatin1Char('\n'));
        QCOMPARE(shown.simplified(), CurrentHealthReport().simplified());
        const QString taken = QStringLiteral("the snapshot taken at ") +
                              Time(HealthRecord.BaselineTakenAt) +
                              QStringLiteral(" (1 min 15 s ago)");
        const QString history =
            QStringLiteral("Mismatches first seen at ") + Time(HealthRecord.FirstMismatchAt) +
            QStringLiteral(", last seen at ") + Time(HealthRecord.LatestMismatchAt) +
            QStringLiteral("; ") + QString::number(mismatched) +
            (mismatched == 1 ? QStringLiteral(" tick") : QStringLiteral(" ticks")) +
            QStringLiteral(" mismatched.");
        const QString board =
            QStringLiteral("Quarnel at bus 00, device 03, function 0; last read at ") +
            Time(HealthRecord.LastReadAt) + QLatin1Char('.');
        QStringList expected;
        if (verdict == Ok)
            expected << QStringLiteral("OK: the board matches ") + taken + QLatin1Char('.')
                     << board;
        else if (verdict == BackToOk)
            expected << QStringLiteral("Back To OK: the board matches ") + taken +
                            QStringLiteral(" again.")
                     << history << board;
        else
            expected << QStringLiteral("Mismatch: ") + cause + QString::number(rows.size()) +
                            (rows.size() == 1 ? QStringLiteral(" watched dword differs from ")
                                              : QStringLiteral(" watched dwords differ from ")) +
                            taken + QLatin1Char('.')
                     << history << board << QString() << TableHead << rows;
        QCOMPARE(lines, expected);
    }

    // What the tooltip's times come from: the moments of the reads that mismatched.
    void theRecordKeepsTheMomentsOfTheMismatchingTicks() {
        StartOn(QStringLiteral("quarnel-glitch"));
        // Copied, because each tick overwrites the record's LastReadAt.
        const THealthTime handOver = HealthRecord.LastReadAt;
        QVERIFY(HealthRecord.BaselineTakenAt != NotYet);
        QVERIFY(HealthRecord.BaselineTakenAt <= handOver);
        std::vector<THealthTime> reads;
        for (int i = 0; i < 5; ++i) {
            // Without a pause two ticks could fall on the same moment, and the checks below
            // couldn't tell which of them was recorded.
            QTest::qSleep(2); // distinct moments
            QVERIFY(DeliverTick(form->HealthScanTimer));
            reads.push_back(HealthRecord.LastReadAt);
        }
        QVERIFY(reads[0] > handOver);
        // Ticks 2 and 3 mismatch (reads 4 and 5 of dword 3Ch).
        QCOMPARE(HealthRecord.MismatchTicks, int64_t(2));
        // The vector counts from 0, so reads[1] is tick 2 and reads[2] is tick 3.
        QVERIFY(HealthRecord.FirstMismatchAt == reads[1]);
        QVERIFY(HealthRecord.LatestMismatchAt == reads[2]);
        // Tick 5 read the snapshot's value again, so LastRead follows every tick and not just
        // those that mismatch.
        QCOMPARE(HealthRecord.LastRead[15], 0x0000010Bu);
    }

    void aVanishedBoardDiffersInEveryDword() {
        StartOn(QStringLiteral("quarnel-vanish"));
        QVERIFY(DeliverTick(form->HealthScanTimer));
        QCOMPARE(form->HealthLabel->text(), Mismatch);
        // The whole report; the tooltip shows as much of it as the screen holds.
        const QString report = CurrentHealthReport();
        QVERIFY(
            Hover().simplified().startsWith(report.section(QLatin1Char('\n'), 0, 6).simplified()));
        QVERIFY(report.startsWith(
            QStringLiteral("Mismatch: the board is not responding (every dword reads FFFFFFFFh); "
                           "64 watched dwords differ from ")));
        const QStringList rows = Rows(report);
        QCOMPARE(rows.size(), 64);
        QCOMPARE(rows[0], QStringLiteral("00h       7A3158C2  FFFFFFFF  85CEA73D  "
                                         "Vendor ID: 58C2h → FFFFh; Device ID: 7A31h → FFFFh"));
        QCOMPARE(rows[15], QStringLiteral("3Ch       0000010B  FFFFFFFF  FFFFFEF4  "
                                          "Interrupt Line: 0Bh → FFh; Interrupt Pin: 01h → FFh; "
                                          "Min_Gnt / Max_Lat: 0000h → FFFFh"));
        // The snapshot's list places the registers, not the read's all ones.
        QVERIFY(rows[16].startsWith(QStringLiteral(
            "40h       00030001  FFFFFFFF  FFFCFFFE  Power Management (40h) Capability ID: "
            "01h → FFh; Next Capability Pointer: 00h → FFh; Power Management Capabilities: "
            "Version 3 → 7, PME Clock off → on")));
        QCOMPARE(rows[17],
                 QStringLiteral("44h       00000008  FFFFFFFF  FFFFFFF7  Power Management "
                                "(40h) PMCSR: PowerState D0 → D3hot, PME_En off → on, "
                                "Data_Select 0 → 15, Data_Scale 0 → 3, PME_Status off → "
                                "on, other bits 0000h → 00F4h; PMCSR_BSE: B2_B3# off → "
                                "on, BPCC_En off → on, other bits 00h → 3Fh; Data: 00h "
                                "→ FFh"));
        QCOMPARE(rows[63],
                 QStringLiteral("FCh       00000000  FFFFFFFF  FFFFFFFF  device-specific"));
    }

    // The tick compares under WatchMask; so does the table, and it shows only watched bits.
    void onlyWatchedBitsAreListed() {
        StartOn(QStringLiteral("quarnel-sleep"));
        WatchMask[1] = ~0x00000001u;
        QVERIFY(DeliverTick(form->HealthScanTimer));
        QVERIFY(DeliverTick(form->HealthScanTimer));
        QCOMPARE(form->HealthLabel->text(), Mismatch);
        QCOMPARE(
            Rows(Hover()),
            (QStringList{QStringLiteral("04h       02100007  02100000  00000006  Command: Memory "
                                        "Space on → off, Bus Master on → off"),
                         D3Hot}));
        WatchMask[1] = ~0x00000007u;
        QCOMPARE(Rows(Hover()), QStringList{D3Hot});
    }

    // Fixed-pitch whatever the desktop gives tooltips: here a style sheet with a proportional
    // font, and a theme whose "fixed" font is proportional (as qt6ct's is when none is set).
    void theTooltipIsInAFixedWidthFontAndBuiltOnlyOnHover() {
        qApp->setStyleSheet(QStringLiteral("QToolTip { font: 15pt 'DejaVu Serif'; }"));
        StartOn(QStringLiteral("quarnel-sleep"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(DeliverTick(form->HealthScanTimer));
        // The label's own tooltip property stays empty, which shows that the text is made in
        // answer to the hover event.
        QVERIFY(form->HealthLabel->toolTip().isEmpty()); // no tick writes a tooltip
        QVERIFY(!Hover().isEmpty());
        QTextDocument document;
        // The document starts from the tooltip's font, the proportional one. If the HTML named no
        // font of its own, the table would take this one and the check would fail.
        document.setDefaultFont(TipLabel()->font());
        document.setHtml(QToolTip::text());
        QTextCursor table(document.find(TableHead));
        QVERIFY(!table.isNull());
        // QFontInfo tells which font is really used, where QFont only tells what was asked for.
        const QFontInfo shown(table.charFormat().font());
        // Taken off before the check that can end the test, so a wrong font here doesn't leave the
        // style sheet to later tests.
        qApp->setStyleSheet(QString());
        QVERIFY2(shown.fixedPitch(), qPrintable(shown.family()));

        const QFont proportional(QStringLiteral("DejaVu Sans"), 12);
        // Makes sure the starting font really is proportional; otherwise the check on
        // FixedPitchFont would prove nothing.
        QVERIFY(!QFontInfo(proportional).fixedPitch());
        const QFont fixed = FixedPitchFont(proportional);
        QVERIFY2(QFontInfo(fixed).fixedPitch(), qPrintable(QFontInfo(fixed).family()));
        QCOMPARE(fixed.pointSize(), 12);
    }

    // With the pointer resting on the label, the shown tooltip changes with each tick.
    void theShownTooltipFollowsTheVerdict() {
        StartOn(QStringLiteral("quarnel-glitch"));
        // Moves the pointer itself onto the label, as a hover event alone would leave it
        // elsewhere.
        QTest::mouseMove(form->HealthLabel, form->HealthLabel->rect().center());
        QVERIFY(Hover().startsWith(QStringLiteral("OK: ")));
        QCoreApplication::processEvents();
        QVERIFY(QToolTip::isVisible());
        // One entry per tick, 1 to 4: the glitch shows at 2 and 3 and is gone at 4.
        const QString verdicts[] = {QStringLiteral("OK: "), QStringLiteral("Mismatch: "),
                                    QStringLiteral("Mismatch: "), QStringLiteral("Back To OK: ")};
        for (const QString& verdict : verdicts) {
            // There is no new hover in the loop; the text is read from the tooltip already on
            // show, so the tick must have renewed it.
            QVERIFY(DeliverTick(form->HealthScanTimer));
            QVERIFY(QToolTip::isVisible());
            QTextDocument document;
            document.setHtml(QToolTip::text());
            QVERIFY2(document.toPlainText().startsWith(verdict),
                     qPrintable(document.toPlainText()));
        }
    }

    // A tick renews the report's tooltip only: another tooltip shown meanwhile, such as the
    // status bar's, stays as it is, over the report it replaced or on its own.
    void aTickLeavesAnotherTooltipAlone() {
        const QString longText = QStringLiteral(
            "Error Halt: EBusFileError: /home/somebody/buses/quarnel-drift-and-glitch"
            "-over-a-week.lspci: cannot read: No such file or directory");
        for (const bool reportFirst : {false, true}) {
            StartOn(QStringLiteral("quarnel-glitch"));
            if (reportFirst)
                QVERIFY(!Hover().isEmpty());
            form->SetStatusText(longText);
            // The pointer rests on the bar, as the tooltip's own checks expect.
            QStatusBar* bar = form->MainStatus;
            const QPoint inside = bar->rect().center();
            QTest::mouseMove(bar, inside);
            QHelpEvent help(QEvent::ToolTip, inside, bar->mapToGlobal(inside));
            QCoreApplication::sendEvent(bar, &help);
            QCoreApplication::processEvents();
            QVERIFY(QToolTip::isVisible());
            QCOMPARE(ToolTipReading(QToolTip::text()), longText);
            for (int tick = 0; tick < 3; ++tick) {
                QVERIFY(DeliverTick(form->HealthScanTimer));
                QVERIFY(QToolTip::isVisible());
                QCOMPARE(ToolTipReading(QToolTip::text()), longText);
            }
            QToolTip::hideText();
            form.reset();
        }
    }

    // A vanished board lists all 64 dwords: at every tooltip font from 8 to 40 points the
    // tooltip fits the screen beside the pointer, with the window at the screen's top (the
    // tooltip goes below the pointer) and at its bottom (above it); long rows are wrapped and the
    // lines past its height left out. What is judged is the screen and the tooltip's own widget.
    void theTooltipFitsTheScreen_data() {
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("atTheBottom");
        for (int points = 8; points <= 40; ++points)
            for (const bool bottom : {false, true})
                QTest::addRow("%d pt, %s", points, bottom ? "window at the bottom" : "at the top")
                    << points << bottom;
    }
    void theTooltipFitsTheScreen() {
        QFETCH(int, points);
        QFETCH(bool, atTheBottom);
        const QFont usual = QToolTip::font();
        QToolTip::setFont(QFont(usual.family(), points));
        StartOn(QStringLiteral("quarnel-vanish"));
        QVERIFY(DeliverTick(form->HealthScanTimer));
        const QRect screen = form->screen()->availableGeometry();
        if (atTheBottom)
            form->move(screen.left(), screen.bottom() + 1 - form->frameGeometry().height());
        const QString shown = Hover();
        QToolTip::setFont(usual);
        QVERIFY2(
            shown.simplified().startsWith(QStringLiteral("Mismatch: the board is not responding")),
            qPrintable(shown));
        QWidget* tip = TipLabel();
        QVERIFY(tip);
        // Where Qt placed it: the offscreen platform gives every window a frame of two pixels
        // around that, which a tooltip on a desktop does not have.
        const QRect placed(tip->pos(), tip->size());
        const QString where = QStringLiteral("%1×%2 at %3,%4")
                                  .arg(placed.width())
                                  .arg(placed.height())
                                  .arg(placed.x())
                                  .arg(placed.y());
        QVERIFY2(screen.contains(placed),
                 qPrintable(where +
                            QStringLiteral(" on %1×%2").arg(screen.width()).arg(screen.height())));
        const QPoint pointer = form->HealthLabel->mapToGlobal(form->HealthLabel->rect().center());
        QVERIFY2(
            !placed.contains(pointer), // it would close at once
            qPrintable(
                where +
                QStringLiteral(" covers the pointer at %1,%2").arg(pointer.x()).arg(pointer.y())));
        // Every word shown is the report's, in its order (wrapping only moved them): all of it,
        // or its start and how many lines are left out. Ctrl+C still copies all 64 rows.
        const QString report = CurrentHealthReport();
        const QString ending = QStringLiteral(" more lines: Ctrl+C copies the whole report.");
        QString words = shown.simplified();
        if (words.endsWith(ending)) {
            words.truncate(words.lastIndexOf(QStringLiteral("…")));
            QVERIFY2(report.simplified().startsWith(words.trimmed()), qPrintable(shown));
        } else {
            QCOMPARE(words, report.simplified());
        }
        QCOMPARE(Rows(report).size(), 64);
    }

    void ctrlCCopiesTheSameText() {
        StartOn(QStringLiteral("quarnel-sleep"));
        for (int i = 0; i < 2; ++i)
            QVERIFY(DeliverTick(form->HealthScanTimer));
        // What the tooltip shows, its long lines wrapped, and what Ctrl+C copies, whole.
        const QString shown = CurrentHealthReport();
        QCOMPARE(Hover().simplified(), shown.simplified());
        QVERIFY(shown.startsWith(QStringLiteral("Mismatch: the power state changed (D0 → D3hot); "
                                                "2 watched dwords")));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), shown);
    }

    // Ctrl+C says so, in the status bar for a moment and to a screen reader; then the status
    // text is back, or at once the one the program set meanwhile. F1 has the report spoken.
    void theReportCommandsSayWhatTheyDo() {
        StartOn(QStringLiteral("quarnel-sleep"));
        QVERIFY(DeliverTick(form->HealthScanTimer));
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QAccessibleInterface* notice = QAccessible::queryAccessibleInterface(form->ReportNotice);
        const QString status = QStringLiteral("Found device. Scanning health…");
        for (const bool changed : {false, true}) {
            QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(form->MainStatus->currentMessage(), QStringLiteral("Report copied"));
            QCOMPARE(form->StatusText(), status); // the program's own
            QCOMPARE(notice->role(), QAccessible::Notification);
            QCOMPARE(notice->text(QAccessible::Name), QStringLiteral("Report copied"));
            QVERIFY(form->ReportNotice->isVisible());
            if (changed) {
                form->SetStatusText(QStringLiteral("Device not found."));
                QCOMPARE(form->MainStatus->currentMessage(), QStringLiteral("Device not found."));
                QVERIFY(!DeliverTick(form->StatusMoment));
                form->SetStatusText(status);
            } else {
                QVERIFY(DeliverTick(form->StatusMoment));
            }
            QCOMPARE(form->MainStatus->currentMessage(), status);
        }
        QVERIFY(DeliverTick(form->HealthScanTimer));
        QTest::keyClick(form.get(), Qt::Key_F1);
        QCOMPARE(notice->text(QAccessible::Name), CurrentHealthReport());
        QVERIFY(
            notice->text(QAccessible::Name)
                .startsWith(QStringLiteral("Mismatch: ") + Slept + QStringLiteral("2 watched")));
    }

    // With no board found there is no report, so the hover shows no tooltip and Ctrl+C must leave
    // the clipboard as it was, not empty it.
    void noBoardNoTooltipAndNothingCopied() {
        StartOn(QStringLiteral("no-board"));
        QCOMPARE(form->StatusText(), QStringLiteral("Device not found."));
        QCOMPARE(Hover(), QString());
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }
};

// Supplies main with a QApplication, which the widgets need, and runs the slots. The moc file is
// included after it because a Q_OBJECT class defined in a .cpp has its meta-object code compiled
// along with it.
QTEST_MAIN(HealthTipTest)
#include "HealthTipTest.moc"
