// SPDX-License-Identifier: MIT
// Idle processing and the default error box in a running event loop.
#include "FakeBus.h"
#include "FormDriver.h"
#include "PaintsOf.h"
#include "TimerTicks.h"
#include "platform/DefaultErrorHandler.h"
#include "platform/ErrorBoxTesting.h"
#include "platform/IdleDriver.h"
#include "platform/IdleDriverTesting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTest>

#include <ctime>

namespace {

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

} // namespace

class IdleAndErrorBoxTest : public QObject {
    Q_OBJECT
    // A shown window and the idle processing that watches it, fresh for each case.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<TIdleDriver> idle;

  private slots:
    void init() {
        window = std::make_unique<QWidget>();
        window->show();
        idle = std::make_unique<TIdleDriver>(window.get());
    }
    void cleanup() {
        if (QMessageBox* box = OpenErrorBox())
            delete box;
        idle.reset();
        window.reset();
    }

    void aStepThatIsNotDoneRunsAgainWithoutBlocking() {
        int steps = 0;
        idle->Install([&](bool& Done) {
            Done = false;
            ++steps;
        });
        QTest::qWait(50);
        QVERIFY2(steps > 1000, qPrintable(QString::number(steps)));
    }

    void aStepThatIsDoneWaitsForTheNextEvent() {
        int steps = 0;
        idle->Install([&](bool&) { ++steps; });
        QTest::qWait(20);
        const int afterFirst = steps;
        QVERIFY(afterFirst >= 1 && afterFirst < 10);
        QVERIFY(!IdleStepPending(*idle));
        QCoreApplication::postEvent(window.get(), new QEvent(QEvent::User));
        QTest::qWait(20);
        QVERIFY(steps > afterFirst);
    }

    void uninstallingLetsTheLoopBlock() {
        int steps = 0;
        idle->Install([&](bool& Done) {
            Done = false;
            if (++steps == 100)
                idle->Uninstall();
        });
        QTest::qWait(20);
        QCOMPARE(steps, 100);
        QVERIFY(!idle->Installed());
        const double cpuBefore = ProcessCpuSeconds();
        QTest::qWait(300);
        // A blocked loop spends next to no CPU.
        QVERIFY2(ProcessCpuSeconds() - cpuBefore < 0.03, "the loop did not block");
        QCOMPARE(steps, 100);
    }

    void aStepCanInstallItsSuccessor() {
        QStringList calls;
        TIdleDriver::Handler second = [&](bool& Done) {
            Done = false;
            calls << QStringLiteral("second");
            idle->Uninstall();
        };
        idle->Install([&](bool& Done) {
            Done = false;
            calls << QStringLiteral("first");
            idle->Install(second);
        });
        QTest::qWait(20);
        QCOMPARE(calls, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    }

    // The window's first paint is work waiting, like an event in the queue: idle steps wait
    // for it, and the first step finds the window on screen.
    void theFirstStepComesAfterTheWindowsFirstPaint() {
        idle.reset();
        window = std::make_unique<QWidget>();
        PaintsOf paints(window.get());
        idle = std::make_unique<TIdleDriver>(window.get());
        int paintsAtFirstStep = -1;
        idle->Install([&](bool& Done) {
            Done = false;
            if (paintsAtFirstStep < 0)
                paintsAtFirstStep = paints.count;
        });
        window->show();
        QTRY_VERIFY(paintsAtFirstStep >= 0);
        QCOMPARE(paintsAtFirstStep, 1);
    }

    // A window that is shown but never painted (one a window manager keeps unmapped, say) holds
    // idle processing back for a while only.
    void aWindowThatIsNeverPaintedHoldsTheStepsBackBriefly() {
        PaintsOf paints(window.get(), PaintsOf::Swallow);
        QElapsedTimer sinceInstalled;
        sinceInstalled.start();
        qint64 firstStepMs = -1;
        idle->Install([&](bool& Done) {
            Done = false;
            if (firstStepMs < 0)
                firstStepMs = sinceInstalled.elapsed();
        });
        QTRY_VERIFY_WITH_TIMEOUT(firstStepMs >= 0, 5000);
        QVERIFY2(paints.count > 0, "the window was asked to paint");
        QVERIFY2(firstStepMs >= TIdleDriver::FirstPaintWaitMs,
                 qPrintable(QString::number(firstStepMs)));
    }

    void errorBoxPausesIdleButNotTimers() {
        FakeBus::Install();
        auto form = NewForm();
        int steps = 0;
        form->Application->Install([&](bool& Done) {
            Done = false;
            ++steps;
        });
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(50);
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();

        ShowErrorBox(QStringLiteral("Privileged instruction"));
        ShowErrorBox(QStringLiteral("a second error while the first is open"));
        QTest::qWait(10);
        QMessageBox* box = OpenErrorBox();
        QVERIFY(box != nullptr);
        QCOMPARE(box->windowTitle(),
                 ErrorBoxTitle(QCoreApplication::applicationFilePath())); // "idleanderrorboxtest"
        QCOMPARE(box->text(), QStringLiteral("Privileged instruction."));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        QVERIFY(box->parent() == nullptr);
        QCOMPARE(QApplication::activeModalWidget(), box);

        const int stepsWhileOpen = steps;
        const int ticksAtOpen = ticks;
        const int opened = ErrorBoxesOpened();
        ShowErrorBox(QStringLiteral("yet another"));
        QTest::qWait(300);
        QCOMPARE(steps, stepsWhileOpen);   // idle processing waits
        QVERIFY(ticks >= ticksAtOpen + 4); // timers keep ticking
        QCOMPARE(ErrorBoxesOpened(), opened);

        QTest::keyClick(box, Qt::Key_Return);
        QTest::qWait(50);
        QVERIFY(OpenErrorBox() == nullptr);
        QVERIFY(steps > stepsWhileOpen); // idle processing resumes
        ShowErrorBox(QStringLiteral("after closing"));
        QTest::qWait(10);
        QCOMPARE(ErrorBoxesOpened(), opened + 1);
    }

    // A message may carry outside text (a bus file's name, a line of it): markup in it is shown
    // as written, in the error box, the labels and the status bar alike.
    void outsideTextIsShownAsPlainText() {
        const QString markup = QStringLiteral("<b>bus</b>.lspci: <i>x</i>");
        ShowErrorBox(markup);
        QTest::qWait(10);
        QMessageBox* box = OpenErrorBox();
        QVERIFY(box != nullptr);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        auto* boxLabel = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(boxLabel != nullptr);
        QCOMPARE(boxLabel->textFormat(), Qt::PlainText);
        QCOMPARE(boxLabel->text(), markup + QLatin1Char('.'));

        // Shown as written, the tags take room of their own: more ink than the text without them.
        FakeBus::Install();
        auto form = NewForm();
        form->show();
        const auto inkOf = [](QWidget* widget, const QString& text, auto setText) {
            setText(text);
            QCoreApplication::processEvents(); // the status bar lays its message out first
            const QImage image = widget->grab().toImage();
            int dark = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    dark += qGray(image.pixel(x, y)) < 160;
            return dark;
        };
        const QString shortMarkup = QStringLiteral("<b>W</b>"), shortPlain = QStringLiteral("W");
        const std::pair<const char*, QLabel*> labels[] = {{"BusLabel", form->BusLabel},
                                                          {"TitleLabel", form->TitleLabel}};
        for (const auto& [name, label] : labels) {
            // By value, named: clang-tidy's clang 14 cannot capture a structured binding.
            const auto set = [label = label](const QString& text) { label->setText(text); };
            const int tagged = inkOf(label, shortMarkup, set), bare = inkOf(label, shortPlain, set);
            QVERIFY2(tagged > bare + 20, qPrintable(QStringLiteral("%1 interprets markup: ink %2 "
                                                                   "against %3 without the tags")
                                                        .arg(QLatin1String(name))
                                                        .arg(tagged)
                                                        .arg(bare)));
        }
        const auto setStatus = [&form](const QString& text) { form->SetStatusText(text); };
        QVERIFY2(inkOf(form->MainStatus, shortMarkup, setStatus) >
                     inkOf(form->MainStatus, shortPlain, setStatus) + 20,
                 "the status bar interprets markup");
    }

    // A box the user has just closed still exists until Qt deletes it; an error in that instant
    // opens a new box all the same.
    void anErrorRightAfterABoxWasClosedOpensANewOne() {
        ShowErrorBox(QStringLiteral("first"));
        QCoreApplication::processEvents();
        const QPointer<QMessageBox> closed = OpenErrorBox();
        QVERIFY(closed != nullptr);
        QTest::keyClick(closed.data(), Qt::Key_Return);
        QVERIFY(closed != nullptr); // not deleted yet
        QVERIFY(!closed->isVisible());
        QVERIFY(OpenErrorBox() == nullptr);
        const int opened = ErrorBoxesOpened();

        ShowErrorBox(QStringLiteral("second"));
        QCoreApplication::processEvents();
        QCOMPARE(ErrorBoxesOpened(), opened + 1);
        QMessageBox* box = OpenErrorBox();
        QVERIFY(box != nullptr && box != closed);
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("second."));
        QCOMPARE(VisibleMessageBoxes(), 1);
    }
};

QTEST_MAIN(IdleAndErrorBoxTest)
#include "IdleAndErrorBoxTest.moc"
