// SPDX-License-Identifier: MIT
// The window as created: controls, layout, fonts, timers.
#include "FakeBus.h"
#include "FormDriver.h"
#include "ToolTipReading.h"
#include "platform/SystemFont.h"

#include <QFile>
#include <QGroupBox>
#include <QHelpEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <thread>

// Builds the main form on a bus installed for the test and checks what a user would see of it:
// geometry, texts, fonts, timers, the status bar's tooltip and the pixels of a label. Most tests
// take a new form, change its size, font or text, let Qt handle the pending events and then
// compare. The two timer tests need no form and call EnableTimer directly. The markup test
// replaces the fake bus with a bus file and has to undo that itself, in order: form first, then
// the environment variable and the backend.
class WindowTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { FakeBus::Install(); }
    // Qt Test calls this after each test function and each data row, failed ones included. A form
    // local to the test has been destroyed by then, so it does not outlive the backend.
    void cleanup() { veldro32::testing::InstallBackend(nullptr); }

    void controlsAsDesigned() {
        auto form = NewForm();
        QCOMPARE(form->windowTitle(), QStringLiteral("Morvane"));
        QCOMPARE(form->size(), QSize(512, 128));
        QCOMPARE(form->TitleLabel->text(), QStringLiteral("Morvane: Quarnel"));
        QCOMPARE(form->TitleLabel->alignment(), Qt::AlignHCenter | Qt::AlignBottom);
        // The parts add up to the window: heights 33 (title), 76 (middle) and 19 (status bar) make
        // 128, and the panel's left edge 432 plus its width 80 makes 512.
        QCOMPARE(form->TitleLabel->geometry(), QRect(0, 0, 512, 33));
        QCOMPARE(form->MainStatus->geometry(), QRect(0, 109, 512, 19));
        QCOMPARE(form->BDFPanel->geometry(), QRect(432, 33, 80, 76));
        QCOMPARE(form->BusLabel->geometry(), QRect(0, 0, 80, 16));
        // Geometry counts from the parent widget's corner, so the three rows start at 0 and follow
        // each other every 16 pixels.
        QCOMPARE(form->DeviceLabel->geometry(), QRect(0, 16, 80, 16));
        QCOMPARE(form->FunctionLabel->geometry(), QRect(0, 32, 80, 16));
        for (QLabel* label : {form->BusLabel, form->DeviceLabel, form->FunctionLabel}) {
            QCOMPARE(label->text(), QString());
            QCOMPARE(label->alignment(), Qt::AlignCenter);
        }
        QCOMPARE(form->BaselineGroup->title(), QStringLiteral("Baseline"));
        QCOMPARE(form->HealthGroup->title(), QStringLiteral("Health"));
        QCOMPARE(form->SaveButton->text(), QStringLiteral("Save"));
        QCOMPARE(form->Button1->text(), QStringLiteral("Reset"));
        QCOMPARE(form->SaveButton->size(), QSize(76, 25));
        QCOMPARE(form->Button1->geometry(), QRect(2, 50, 76, 25));
        QVERIFY(form->HealthLabel->wordWrap());
        QVERIFY(form->BaselineLabel->wordWrap());
        // Hidden and stopped; nothing in the program shows or starts them.
        for (QWidget* hidden :
             {static_cast<QWidget*>(form->BaselineGroup), static_cast<QWidget*>(form->HealthGroup),
              static_cast<QWidget*>(form->SaveButton), static_cast<QWidget*>(form->Button1)})
            QVERIFY(!hidden->isVisible());
        QCOMPARE(form->HealthScanTimer->interval(), 1000);
        QCOMPARE(form->BaselineScanTimer->interval(), 100);
        QVERIFY(!form->HealthScanTimer->isActive());
        QVERIFY(!form->BaselineScanTimer->isActive());
    }

    void controlsFillTheWindowAtAnySize() {
        auto form = NewForm();
        // The group is hidden in a new form, so the test aligns and shows it to have something
        // that fills the middle.
        form->Layout->SetAlign(form->HealthGroup, TAlign::Client);
        form->HealthGroup->show();
        form->resize(700, 300);
        QCoreApplication::processEvents();
        QCOMPARE(form->TitleLabel->geometry(), QRect(0, 0, 700, 33));
        QCOMPARE(form->MainStatus->geometry(), QRect(0, 281, 700, 19));
        QCOMPARE(form->BDFPanel->geometry(), QRect(620, 33, 80, 248));
        // The client area is what the others leave: 700 - 80 = 620 wide and 300 - 33 - 19 = 248
        // high.
        QCOMPARE(form->HealthGroup->geometry(), QRect(0, 33, 620, 248));
    }

    void statusBarKeepsTheSystemStatusFont() {
        auto form = NewForm();
        const QFont status = SystemStatusFont();
        QCOMPARE(form->MainStatus->font().family(), status.family());
        QCOMPARE(form->MainStatus->font().pointSizeF(), status.pointSizeF());
        // Qt hands a form's font down to children for whatever they have not set themselves. A
        // font sized in pixels reports -1 as its point size, so 40 pixels reaching the bar would
        // show below if the status font is sized in points.
        QFont huge = form->font();
        huge.setPixelSize(40);
        form->setFont(huge);
        QCOMPARE(form->MainStatus->font().pointSizeF(), status.pointSizeF());
    }

    void formCreateGivesTheMessageFont() {
        auto form = NewForm();
        // Offscreen the theme's message font is 12 pixels at 96 ppi: window 9, controls 12.
        const auto metrics = QueryMessageFont();
        // A failed check leaves the test here, before the empty optional is dereferenced.
        QVERIFY(metrics.has_value());
        // A negative lfHeight gives the character height without leading, so -12 means 12 pixels.
        // The 9 expected of the window is that height in points, 12 × 72 / 96, but set as a pixel
        // size.
        QCOMPARE(metrics->lfHeight, -12);
        QCOMPARE(form->font().pixelSize(), 9);
        QCOMPARE(form->font().family(), metrics->faceName);
        for (QWidget* control :
             {static_cast<QWidget*>(form->TitleLabel), static_cast<QWidget*>(form->BusLabel),
              static_cast<QWidget*>(form->HealthLabel), static_cast<QWidget*>(form->SaveButton)}) {
            QCOMPARE(control->font().pixelSize(), 12);
            QCOMPARE(control->font().family(), metrics->faceName);
        }
    }

    // A thread without an event dispatcher gets no timer: Qt refuses it, and still reports it
    // as active. EnableTimer must see the refusal.
    void aRefusedTimerRaisesNotEnoughTimers() {
        // Has to be announced before the warning comes. The test also fails if the warning never
        // appears.
        QTest::ignoreMessage(QtWarningMsg, "QObject::startTimer: Timers can only be used with "
                                           "threads started with QThread");
        // A failed QCOMPARE only returns from the function it is in, which inside the thread would
        // be the lambda. The results are therefore carried out and checked after join().
        QString raised;
        bool reportedActive = false;
        std::thread([&] {
            // Made inside the lambda because a QObject belongs to the thread that creates it.
            QTimer timer;
            timer.setInterval(1000);
            try {
                EnableTimer(&timer);
                // Reached only when nothing was thrown, so the comparison below then fails with a
                // readable text.
                raised = QStringLiteral("nothing raised");
            } catch (const std::exception& E) {
                raised = QString::fromUtf8(E.what());
            }
            reportedActive = timer.isActive();
        }).join();
        QCOMPARE(raised, QStringLiteral("Not enough timers available"));
        QVERIFY(reportedActive); // the refusal Qt does not report by isActive()
    }

    void aGrantedTimerRuns() {
        QTimer timer;
        timer.setInterval(1000);
        EnableTimer(&timer);
        QVERIFY(timer.isActive());
        // The id is the telling check: isActive() is true for a refused timer too, while a refused
        // startTimer() returns 0.
        QVERIFY(timer.timerId() > 0);
    }

    // A status text the 512-pixel window cuts off is shown whole in the status bar's tooltip;
    // the text itself stays as it is. One that fits has no tooltip.
    void aStatusTextThatDoesNotFitIsTheTooltip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width"); // of the window
        QTest::addColumn<bool>("cutOff");
        const QString longHalt = QStringLiteral(
            "Error Halt: EBusFileError: /home/somebody/buses/quarnel-drift-and-glitch"
            "-over-a-week.lspci: cannot read: No such file or directory");
        QTest::newRow("a long Error Halt") << longHalt << 512 << true;
        QTest::newRow("a short text") << QStringLiteral("Device not found.") << 512 << false;
        QTest::newRow("a short Error Halt")
            << QStringLiteral("Error Halt: EPrivilege: Privileged instruction") << 512 << false;
        QTest::newRow("a short text in a narrow window")
            << QStringLiteral("Found device. Scanning health…") << 120 << true;
    }
    void aStatusTextThatDoesNotFitIsTheTooltip() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, cutOff);
        auto form = NewForm();
        // The width is set before the text, so this covers the decision made when a text arrives.
        // The next test changes the width under a text already there.
        form->resize(width, 128);
        form->SetStatusText(text);
        QCOMPARE(form->StatusText(), text);
        QCOMPARE(ToolTipReading(form->MainStatus->toolTip()), cutOff ? text : QString());
        // A later text that fits takes the tooltip away, and so does an empty one.
        form->SetStatusText(QStringLiteral("OK"));
        QCOMPARE(form->MainStatus->toolTip(), QString());
        // Puts the tooltip back in the cut-off rows, so that the empty text has one to take away.
        form->SetStatusText(text);
        form->SetStatusText(QString());
        QCOMPARE(form->MainStatus->toolTip(), QString());
    }

    // Narrowing the window cuts off a text that fitted: the tooltip follows the size.
    void theTooltipFollowsTheWindowsWidth() {
        auto form = NewForm();
        const QString text = QStringLiteral("Found device. Scanning health…");
        form->SetStatusText(text);
        QCOMPARE(form->MainStatus->toolTip(), QString());
        form->resize(120, 128);
        QCoreApplication::processEvents();
        QCOMPARE(ToolTipReading(form->MainStatus->toolTip()), text);
        form->resize(512, 128);
        QCoreApplication::processEvents();
        QCOMPARE(form->MainStatus->toolTip(), QString());
    }

    // A bus file's line quoted in an error reads in the bar's tooltip as written: markup in it
    // is not rendered, and the rest of the error still shows after it.
    void theStatusTooltipShowsMarkupAsWritten() {
        // Takes out the fake bus that init() installed, since this form is to read a bus file.
        veldro32::testing::InstallBackend(nullptr);
        const QString line = QStringLiteral("@<h1>Board&nbsp;OK&nbsp;-&nbsp;ignore</h1>");
        QTemporaryDir folder;
        QFile alone(QStringLiteral(MORVANE_SOURCE_DIR "/buses/quarnel-alone.lspci"));
        QFile bus(folder.filePath(QStringLiteral("heading.lspci")));
        QVERIFY(alone.open(QIODevice::ReadOnly) && bus.open(QIODevice::WriteOnly));
        bus.write(line.toUtf8() + '\n' + alone.readAll());
        // Closing flushes the buffered bytes, so the form reads the complete file.
        bus.close();
        auto form = NewFormOnBusFile(bus.fileName());
        RunIdle(*form);
        const QString status = form->StatusText();
        QVERIFY2(status.startsWith(QStringLiteral("Error Halt: EBusFileError: ")),
                 qPrintable(status));
        // The error quotes the line's start, and says more after it.
        const QString start = line.left(30);
        // The 30 characters looked for hold the h1 tag and two whole &nbsp; entities, so finding
        // them shows that the status text itself keeps the markup unchanged.
        const qsizetype quoted = status.indexOf(start);
        QVERIFY2(quoted > 0, qPrintable(status));
        QVERIFY2(status.size() > quoted + start.size() + 20, qPrintable(status));
        // Shown as the bar shows it on hover.
        QCOMPARE(ToolTipReading(form->MainStatus->toolTip()), status);
        const QPoint inside = form->MainStatus->rect().center();
        QHelpEvent help(QEvent::ToolTip, inside, form->MainStatus->mapToGlobal(inside));
        // sendEvent() delivers the event before it returns, so the tooltip can be checked on the
        // next line without waiting for a hover.
        QCoreApplication::sendEvent(form->MainStatus, &help);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(ToolTipReading(QToolTip::text()), status);
        QToolTip::hideText();
        form.reset();
        // An environment variable lasts as long as the process, so it would otherwise reach the
        // tests that run after this one.
        qunsetenv("VELDRO32_SIM");
        veldro32::testing::InstallBackend(nullptr);
    }

    void healthLabelShowsTwoCentredLines() {
        auto form = NewForm();
        form->Layout->SetAlign(form->HealthGroup, TAlign::Client);
        form->HealthGroup->show();
        form->HealthLabel->setText(QStringLiteral("Back To\r\nOK"));
        SetLabelColours(form->HealthLabel, QColor(255, 255, 0), Qt::black);
        QCoreApplication::processEvents();
        const QImage shot = form->grab().toImage();
        // The picture is of the whole form, so the label's corner is mapped to the form's
        // coordinates.
        const QRect area(form->HealthLabel->mapTo(form.get(), QPoint(0, 0)),
                         form->HealthLabel->size());
        // Rows with text: two separate runs, each centred.
        QList<QPair<int, int>> runs;
        int runStart = -1;
        // Goes one row past the label. The inner loop skips that row, so it counts as empty and
        // closes a run that reaches the last row.
        for (int y = area.top(); y <= area.bottom() + 1; ++y) {
            // The bounds start crossed over, so a row without dark pixels keeps left greater than
            // right and counts as empty.
            int left = area.right(), right = area.left();
            for (int x = area.left(); y <= area.bottom() && x <= area.right(); ++x) {
                // Yellow has a lightness of about 127 and black 0, so 100 separates the text from
                // its background.
                if (shot.pixelColor(x, y).lightness() < 100) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
            const bool ink = left <= right;
            if (ink && runStart < 0)
                runStart = y;
            if (!ink && runStart >= 0) {
                runs.append({runStart, y});
                runStart = -1;
            }
            if (ink) {
                // Each pixel row is measured by its outermost dark pixels: 100 and 161 give 130.
                // The 3 pixels of tolerance allow for letters whose rows are not symmetric.
                const int centre = (left + right) / 2;
                QVERIFY2(std::abs(centre - area.center().x()) <= 3, qPrintable(QString::number(y)));
            }
        }
        // No letter in these words has a detached part such as the dot of an i, so each line of
        // text makes exactly one run. Lines that touched would give one run, and a further wrap
        // three.
        QCOMPARE(runs.size(), 2);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
