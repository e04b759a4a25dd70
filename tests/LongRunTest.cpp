// SPDX-License-Identifier: MIT
// A week of ticks on a drifting board, called one after another rather than waited for: the
// drifting bit is dropped once and the board is steady from then on, nothing grows, and the
// learner finishes on exactly the tick its rule names.
#include "BusFile.h"
#include "FormDriver.h"
#include "ProcessMemory.h"
#include "SimulatedBus.h"
#include "VeldroTesting.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QTest>

#include <climits>

namespace {

// The board at 00:03.0 whose Interrupt Status bit (bit 19 of dword 0x04) differs on every
// even-numbered read of that dword.
const char* const DriftingBoard = "00:00.0 Host bridge\n"
                                  "00: 86 80 37 12 06 00 00 00 02 00 00 06 00 00 00 00\n"
                                  "\n"
                                  "00:03.0 Quarnel\n"
                                  "00: c2 58 31 7a 07 00 10 02 02 00 80 11 10 20 00 00\n"
                                  "10: 00 00 bf fe 01 c0 00 00 00 00 00 00 00 00 00 00\n"
                                  "\n"
                                  "@drift 00:03.0 0x04 0x00080000\n";
constexpr uint32_t DriftMask = 0x00080000u;

// A week of seconds: one health tick a second, ten learner ticks.
constexpr int WeekSeconds = 7 * 24 * 3600;
// Under AddressSanitizer (an unoptimised build, every access checked) a day stands in for the
// week: the same code paths, a seventh of the ticks.
#if defined(__SANITIZE_ADDRESS__)
constexpr int Seconds = WeekSeconds / 7;
#else
constexpr int Seconds = WeekSeconds;
#endif
constexpr int WarmUpSeconds = Seconds / 100;

} // namespace

class LongRunTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TMainForm> form;

    void FindTheBoard() {
        veldro32::testing::InstallBackend(
            veldro32::MakeSimulatedBusFrom(veldro32::ParseBusFile(DriftingBoard, "drifting")));
        form = NewForm();
        RunIdle(*form);
        QVERIFY(form->HealthScanTimer->isActive());
        // The ticks come from the test; the real intervals are put out of reach.
        form->HealthScanTimer->setInterval(24 * 3600 * 1000);
        form->BaselineScanTimer->setInterval(24 * 3600 * 1000);
        form->BaselineScanTimer->start();
    }

  private slots:
    void cleanup() {
        form.reset();
        veldro32::testing::InstallBackend(nullptr);
    }

    void aWeekOnADriftingBoard() {
        FindTheBoard();
        // The hand-over's own tick read dword 0x04 for the second time: the drift shows.
        QCOMPARE(form->HealthLabel->text(), QStringLiteral("Mismatch!"));

        const QString backToOk = QStringLiteral("Back To\r\nOK");
        long long learnerTicks = 0, changes = 0, lastChange = -1, backToOkTicks = 0;
        bool alwaysRunning = true;
        std::size_t residentBefore = 0, heapBefore = 0;
        QElapsedTimer clock;
        clock.start();
        for (int second = 0; second < Seconds; ++second) {
            if (second == WarmUpSeconds) {
                residentBefore = ResidentBytes();
                heapBefore = HeapInUse();
            }
            for (int tenth = 0; tenth < 10; ++tenth) {
                form->BaselineScanTimerTimer();
                ++learnerTicks;
                if (SteadyTicks == 0) {
                    ++changes;
                    lastChange = learnerTicks;
                }
            }
            form->HealthScanTimerTimer();
            if (form->HealthLabel->text() == backToOk)
                ++backToOkTicks;
            alwaysRunning = alwaysRunning && form->BaselineScanTimer->isActive();
            // Repaints and the like, as the loop would deliver them between ticks.
            if (second % 3600 == 0)
                QCoreApplication::sendPostedEvents();
        }
        QCoreApplication::sendPostedEvents();
        const std::size_t residentAfter = ResidentBytes();
        const std::size_t heapAfter = HeapInUse();
        qInfo("%lld learner and %d health ticks in %lld ms; resident %zu -> %zu KiB, heap in use "
              "%zu -> %zu KiB",
              learnerTicks, Seconds, clock.elapsed(), residentBefore / 1024, residentAfter / 1024,
              heapBefore / 1024, heapAfter / 1024);

        // Learner tick 2 read dword 0x04 for the fourth time and dropped the bit; nothing else
        // ever changed, so the count has run since then without a break.
        QCOMPARE(changes, 1LL);
        QCOMPARE(lastChange, 2LL);
        for (unsigned i = 0; i < WatchMask.size(); ++i)
            QCOMPARE(WatchMask[i], i == 1 ? ~DriftMask : 0xFFFFFFFFu);
        QCOMPARE(SteadyTicks, int32_t(learnerTicks - 2));
        QCOMPARE(form->BaselineLabel->text(),
                 QStringLiteral("Steady %1.%2s…").arg(SteadyTicks / 10).arg(SteadyTicks % 10));
        QCOMPARE(FlashLevel, 0);
        QVERIFY(alwaysRunning); // a week is far from the finishing tick
        // Every health tick came after the drop: back to OK, every one of them.
        QCOMPARE(backToOkTicks, (long long)Seconds);
        QVERIFY(form->HealthScanTimer->isActive());

        if (MemoryFiguresMeaningful) {
            // Each tick is a fixed amount of work on fixed-size state; a leak of even one byte
            // a tick would show as several MiB here. The allowance covers label texts of a
            // few more digits and malloc's bookkeeping.
            QVERIFY2(heapAfter <= heapBefore + 64 * 1024, "the heap grew over the week");
            QVERIFY2(residentAfter <= residentBefore + 1024 * 1024, "the process grew");
        }
    }

    // The rule: a steady tick that finds the count at the largest 32-bit value stops the
    // learner instead of counting on. From 0 that is 2^31 - 1 steady ticks away (6.8 years), so
    // the count is set close to it and driven across on the same drifting board.
    void theLearnerFinishesOnTheTickAfterTheLargestCount() {
        FindTheBoard();
        for (int i = 0; i < 10; ++i)
            form->BaselineScanTimerTimer(); // the drifting bit is dropped on the second
        QCOMPARE(WatchMask[1], ~DriftMask);

        constexpr int Approach = 100000;
        SteadyTicks = INT_MAX - Approach;
        int finishedAt = -1;
        for (int tick = 1; tick <= Approach + 1; ++tick) {
            const int32_t before = SteadyTicks;
            form->BaselineScanTimerTimer();
            if (!form->BaselineScanTimer->isActive()) {
                finishedAt = tick;
                QCOMPARE(before, INT_MAX);
                break;
            }
            QCOMPARE(SteadyTicks, before + 1);
        }
        QCOMPARE(finishedAt, Approach + 1);
        QCOMPARE(SteadyTicks, INT_MAX);
        QCOMPARE(form->BaselineLabel->text(), QStringLiteral("Done."));
        // The monitor goes on with the learner stopped.
        form->HealthScanTimerTimer();
        QCOMPARE(form->HealthLabel->text(), QStringLiteral("Back To\r\nOK"));
        QVERIFY(form->HealthScanTimer->isActive());
    }
};

QTEST_MAIN(LongRunTest)
#include "LongRunTest.moc"
