// SPDX-License-Identifier: MIT
// The health verdicts, tick by tick, as the window shows them.
#include "FakeBus.h"
#include "FormDriver.h"
#include "platform/DefaultErrorHandler.h"
#include "platform/ErrorBoxTesting.h"

#include <QMessageBox>
#include <QTest>

namespace {

// The low byte holds the device number shifted left by 3, so 0x08 is device 1, function 0, and the
// high byte 0x03 is the bus.
constexpr TConfigAddress Board = 0x0308; // bus 3, device 1

struct Verdict {
    QString text;
    QColor background;
    QColor textColour;
};
const Verdict Ok{QStringLiteral("OK"), QColor(0, 255, 0), QColor(0, 0, 0)};
const Verdict Mismatch{QStringLiteral("Mismatch!"), QColor(255, 0, 0), QColor(255, 255, 255)};
const Verdict BackToOk{QStringLiteral("Back To\r\nOK"), QColor(255, 255, 0), QColor(0, 0, 0)};

} // namespace

// Each test starts from a window that has already found its board. It flips bits in the fake
// board's configuration dwords and mostly calls HealthScanTimerTimer itself, so one tick runs at
// once without waiting for the timer.
class HealthMonitorTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TMainForm> form;
    FakeBus* bus = nullptr;

    // Finds the board the way the program does.
    void FindBoard() {
        // The board must be in place before RunIdle, which runs the scan that finds it and leaves
        // the health timer active.
        bus = &FakeBus::Install();
        bus->Place(Board, TargetId);
        form = NewForm();
        RunIdle(*form);
        QVERIFY(form->HealthScanTimer->isActive());
    }

    void ExpectShown(const Verdict& expected) {
        QCOMPARE(form->HealthLabel->text(), expected.text);
        const ShownColours shown = ColoursShown(*form, form->HealthLabel);
        QCOMPARE(shown.background, expected.background);
        QCOMPARE(shown.text, expected.textColour);
    }

  private slots:
    void init() { FindBoard(); }
    void cleanup() {
        // The faulting test leaves its error box open; it must not last into the next test, where
        // OpenErrorBox would find it.
        if (QMessageBox* box = OpenErrorBox())
            delete box;
        form.reset();
        veldro32::testing::InstallBackend(nullptr);
    }

    void okAtOnceThenMismatchThenBackToOk() {
        ExpectShown(Ok);
        // Flips bit 16 of dword 16, in the byte at offset 0x42. The same XOR below restores it, so
        // the next tick matches again.
        bus->At(Board)[0x10] ^= 0x00010000u;
        form->HealthScanTimerTimer();
        ExpectShown(Mismatch);
        QVERIFY(MismatchSeen);
        bus->At(Board)[0x10] ^= 0x00010000u;
        form->HealthScanTimerTimer();
        ExpectShown(BackToOk);
        form->HealthScanTimerTimer();
        ExpectShown(BackToOk); // the latch holds on every later match
        // A new difference must still show after the latch is set.
        bus->At(Board)[63] ^= 0x80000000u;
        form->HealthScanTimerTimer();
        ExpectShown(Mismatch);
    }

    void anyWatchedByteDiffering_data() {
        QTest::addColumn<int>("dword");
        QTest::addColumn<uint>("flip");
        QTest::newRow("id") << 0 << 0x1u;
        QTest::newRow("middle") << 31 << 0x00FF0000u;
        QTest::newRow("last byte") << 63 << 0x80000000u;
    }
    void anyWatchedByteDiffering() {
        QFETCH(int, dword);
        QFETCH(uint, flip);
        bus->At(Board)[dword] ^= flip;
        form->HealthScanTimerTimer();
        QCOMPARE(form->HealthLabel->text(), Mismatch.text);
    }

    void differencesInUnwatchedBitsAreOk() {
        WatchMask[5] = ~0x0000F000u;
        // Flips bits 13 and 15, both inside the cleared mask bits 12 to 15, so no watched bit
        // differs. Bit 16, flipped below, lies just outside them.
        bus->At(Board)[5] ^= 0x0000A000u;
        form->HealthScanTimerTimer();
        ExpectShown(Ok);
        bus->At(Board)[5] ^= 0x00010000u; // one watched bit as well
        form->HealthScanTimerTimer();
        ExpectShown(Mismatch);
    }

    void everyTickSetsTheColoursAgain() {
        // No verdict uses blue, so the check passes only if the tick sets the colours even though
        // the verdict stays OK.
        SetLabelColours(form->HealthLabel, Qt::blue, Qt::blue);
        form->HealthScanTimerTimer();
        ExpectShown(Ok);
    }

    void aStoppedTimerReadsNothing() {
        form->HealthScanTimer->stop();
        bus->accesses = 0;
        // Had the tick read the board, this flipped bit would have changed the verdict to
        // Mismatch.
        bus->At(Board)[1] ^= 1;
        form->HealthScanTimerTimer();
        QCOMPARE(bus->accesses, 0L);
        QCOMPARE(form->HealthLabel->text(), Ok.text);
    }

    void aFaultingTickKeepsTheVerdictAndTheNextOneTriesAgain() {
        bus->At(Board)[2] ^= 4;
        form->HealthScanTimerTimer();
        ExpectShown(Mismatch);
        // With the board matching again, a completed tick would show Back To OK; Mismatch still
        // showing proves that the faulting tick left the label alone.
        bus->At(Board)[2] ^= 4;
        bus->accesses = 0;
        bus->PrivilegeFaultAt(7, 7);
        const int before = ErrorBoxesOpened();
        // As the timer delivers it: the fault reaches the default handler.
        QTest::qWait(1100);
        // Exactly one tick may fall within the wait: a second would already have replaced
        // Mismatch, checked below.
        QCOMPARE(ErrorBoxesOpened(), before + 1);
        QCOMPARE(OpenErrorBox()->text(), QStringLiteral("Privileged instruction."));
        ExpectShown(Mismatch);
        QVERIFY(form->HealthScanTimer->isActive());
        // The timer keeps ticking while the box is open.
        QTest::qWait(1100);
        ExpectShown(BackToOk);
    }
};

QTEST_MAIN(HealthMonitorTest)
#include "HealthMonitorTest.moc"
