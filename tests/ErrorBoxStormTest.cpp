// SPDX-License-Identifier: MIT
// A port fault on every tick of both timers, in the running event loop: at most one error box is
// ever open, the process does not grow, and the monitors take up their work when the fault ends.
#include "FakeBus.h"
#include "FormDriver.h"
#include "ProcessMemory.h"
#include "TimerTicks.h"
#include "platform/DefaultErrorHandler.h"
#include "platform/ErrorBoxTesting.h"

#include <QEventLoop>
#include <QTest>

namespace {

constexpr TConfigAddress Board = 0x0210; // bus 2, device 2

// The program's 1000 ms and 100 ms, a hundred times faster: a second of ticks every 10 ms.
constexpr int HealthInterval = 10;
constexpr int LearnerInterval = 1;

// How often the person closes the box, in learner ticks.
constexpr int CloseEvery = 100;

} // namespace

class ErrorBoxStormTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TMainForm> form;
    FakeBus* bus = nullptr;
    int healthTicks = 0;
    int learnerTicks = 0;
    int mostBoxesVisible = 0;
    int closes = 0;

    void CountTick(int& counter) {
        ++counter;
        mostBoxesVisible = std::max(mostBoxesVisible, VisibleMessageBoxes());
    }

    // Runs the event loop until both timers have ticked as often as in `seconds` of real time;
    // every CloseEvery learner ticks the person presses Return on the open box.
    void StormFor(int seconds) {
        const int health = healthTicks + seconds;
        const int learner = learnerTicks + 10 * seconds;
        int lastClose = learnerTicks;
        QEventLoop loop; // a real loop, so that closed boxes are deleted as in the program
        QTimer person;
        person.setInterval(1);
        connect(&person, &QTimer::timeout, &loop, [&] {
            if (healthTicks >= health && learnerTicks >= learner)
                loop.quit();
            QMessageBox* box = OpenErrorBox();
            if (learnerTicks - lastClose >= CloseEvery && box && box->isVisible()) {
                QTest::keyClick(box, Qt::Key_Return);
                ++closes;
                lastClose = learnerTicks;
            }
        });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        person.start();
        loop.exec();
        QVERIFY2(healthTicks >= health && learnerTicks >= learner, "the timers stopped ticking");
        // The fault goes on, so a box closed at the very end opens again with the next tick.
        QTRY_VERIFY(OpenErrorBox() != nullptr && OpenErrorBox()->isVisible());
    }

  private slots:
    void cleanup() {
        if (QMessageBox* box = OpenErrorBox())
            delete box;
        form.reset();
        veldro32::testing::InstallBackend(nullptr);
    }

    void oneBoxAtATimeNoGrowthAndTheMonitorsResume() {
        bus = &FakeBus::Install();
        bus->Place(Board, TargetId);
        form = NewForm();
        RunIdle(*form);
        QCOMPARE(form->HealthLabel->text(), QStringLiteral("OK"));
        connect(form->HealthScanTimer, &QTimer::timeout, this, [this] { CountTick(healthTicks); });
        connect(form->BaselineScanTimer, &QTimer::timeout, this,
                [this] { CountTick(learnerTicks); });
        form->HealthScanTimer->setInterval(HealthInterval);
        form->BaselineScanTimer->setInterval(LearnerInterval);
        form->BaselineScanTimer->start();

        bus->accesses = 0;
        bus->PrivilegeFaultAt(1); // every port access from now on
        const int boxesBefore = ErrorBoxesOpened();

        StormFor(60); // warm-up: a minute of ticks; the first boxes, fonts and caches are made
        const std::size_t residentBefore = ResidentBytes();
        const std::size_t heapBefore = HeapInUse();
        const int closesBefore = closes;

        StormFor(600); // ten minutes of ticks
        const std::size_t residentAfter = ResidentBytes();
        const std::size_t heapAfter = HeapInUse();

        qInfo("%d health and %d learner ticks, all faulting; %d boxes opened; resident %zu -> %zu "
              "KiB, heap in use %zu -> %zu KiB",
              healthTicks, learnerTicks, ErrorBoxesOpened() - boxesBefore, residentBefore / 1024,
              residentAfter / 1024, heapBefore / 1024, heapAfter / 1024);
        QCOMPARE(mostBoxesVisible, 1);
        // A box opens at the first fault after each close, and never a second one beside it.
        QCOMPARE(ErrorBoxesOpened() - boxesBefore, closes + 1);
        QVERIFY(closes - closesBefore >= 6000 / CloseEvery - 1);
        QCOMPARE(ExistingMessageBoxes(), 1); // the closed ones are gone
        QCOMPARE(OpenErrorBox()->text(), QStringLiteral("Privileged instruction."));
        // A leaked box (label, buttons, icon, layout) costs well over 10 KiB, and ~60 of them
        // opened in the measured part: 64 KiB of heap is less than seven leaked boxes or 10
        // bytes a tick. The resident size moves by pages and by malloc's trimming, so it gets
        // a looser bound of 1 MiB.
        if (MemoryFiguresMeaningful) {
            QVERIFY2(heapAfter <= heapBefore + 64 * 1024, "the heap grew during the storm");
            QVERIFY2(residentAfter <= residentBefore + 1024 * 1024, "the process grew");
        }

        // Faulting ticks left the last verdict and every watched bit alone.
        QCOMPARE(form->HealthLabel->text(), QStringLiteral("OK"));
        TConfigSnapshot allWatched;
        allWatched.fill(0xFFFFFFFFu);
        QVERIFY(WatchMask == allWatched);
        QVERIFY(form->HealthScanTimer->isActive());
        QVERIFY(form->BaselineScanTimer->isActive());

        // The fault ends; the person closes the box. A blanked label shows whether the next
        // health ticks give their verdict again.
        bus->ClearFault();
        QTest::keyClick(OpenErrorBox(), Qt::Key_Return);
        form->HealthLabel->clear();
        const int steadyBefore = SteadyTicks;
        QTRY_COMPARE(form->HealthLabel->text(), QStringLiteral("OK"));
        QTRY_VERIFY(SteadyTicks >= steadyBefore + 20);
        QCOMPARE(ColoursShown(*form, form->HealthLabel).background, QColor(0, 255, 0));
        QVERIFY(form->BaselineLabel->text().startsWith(QStringLiteral("Steady ")));
        QTest::qWait(50);
        QVERIFY(OpenErrorBox() == nullptr);
    }
};

QTEST_MAIN(ErrorBoxStormTest)
#include "ErrorBoxStormTest.moc"
