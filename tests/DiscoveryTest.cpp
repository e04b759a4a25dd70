// SPDX-License-Identifier: MIT
// Discovery driven one idle step at a time on a fake bus, read back from the window.
#include "FakeBus.h"
#include "FormDriver.h"
#include "platform/DefaultErrorHandler.h"
#include "platform/ErrorBoxTesting.h"
#include "platform/IdleDriverTesting.h"

#include <QGroupBox>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>

namespace {

// Packs bus, device and function into one configuration address with bus in bits 8 up, device in
// bits 3 to 7 and function in bits 0 to 2, so Addr(3, 9) is 0x0348.
TConfigAddress Addr(int bus, int device, int function = 0) {
    return ConfigAddressOf(bus, device, function);
}

// Dword zero of a device that answers but is not the board: it makes its bus count, and the device
// scan passes over it.
constexpr uint32_t OtherId = 0x12348086u;

// Something that is not a std::exception.
struct NotAnException {};

} // namespace

// Each test puts a fake bus in place, opens a form and runs its idle handler by hand, so a step
// happens when the test asks for one. The scan takes 256 bus steps, one per bus, then one step per
// device on each listed bus. The tests check the labels and the globals ScanAddress, BusList and
// BusIndex, which the steps share, and count port accesses to prove how much a step did.
class DiscoveryTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs after every test and data row, also after a failed check, so that neither an open error
    // box nor the fake bus carries over into the next one.
    void cleanup() {
        if (QMessageBox* box = OpenErrorBox())
            delete box;
        veldro32::testing::InstallBackend(nullptr);
    }

    void startsScanningForBuses() {
        FakeBus::Install();
        auto form = NewForm();
        QCOMPARE(form->StatusText(), QStringLiteral("Scanning for busses…"));
        QVERIFY(form->Application->Installed());
        QCOMPARE(ScanAddress, TConfigAddress(0));
    }

    void busPhaseCountsAnsweringBuses_data() {
        QTest::addColumn<QList<int>>("buses");
        QTest::addColumn<QString>("status");
        QTest::newRow("0, 2 and 5")
            << QList<int>{0, 2, 5} << QStringLiteral("Found 3h busses, Scanning for devices…");
        QList<int> many;
        // Spreads the 26 buses from 0 to 225, so the count, 1Ah, differs from the highest bus
        // number.
        for (int bus = 0; bus < 26; ++bus)
            many << bus * 9;
        QTest::newRow("26 buses") << many
                                  << QStringLiteral("Found 1Ah busses, Scanning for devices…");
        QList<int> all;
        // The largest possible count, 256, no longer fits in a byte and needs three hex digits in
        // the status.
        for (int bus = 0; bus < 256; ++bus)
            all << bus;
        QTest::newRow("all 256") << all
                                 << QStringLiteral("Found 100h busses, Scanning for devices…");
    }
    void busPhaseCountsAnsweringBuses() {
        QFETCH(QList<int>, buses);
        QFETCH(QString, status);
        FakeBus& bus = FakeBus::Install();
        // Bus 0 answers at device 31, bus 2 at 29 and bus 5 at 26.
        for (int b : buses)
            bus.Place(Addr(b, 31 - b % 32), OtherId); // any device may be the one that answers
        auto form = NewForm();
        // Exactly one step per bus: the last one also hands over to the device scan, but no device
        // step has run yet when the checks begin.
        for (int step = 0; step < 256; ++step)
            form->Application->RunOnce();
        QCOMPARE(form->StatusText(), status);
        QCOMPARE(BusList.size(), std::size_t(buses.size()));
        for (int i = 0; i < buses.size(); ++i)
            QCOMPARE(int(BusList[i]), buses[i]);
        // The device scan is set to begin at device 0 of the first listed bus, not at the device
        // that answered.
        QCOMPARE(BusIndex, 0);
        QCOMPARE(ScanAddress, ConfigAddressOf(buses.front(), 0));
        // The hand-over leaves the labels as the last bus step set them.
        QCOMPARE(PositionLabels(*form), QStringLiteral("Bus: FF|Device: ???|Function: 0"));
    }

    void busStepProbesUntilTheFirstAnsweringDevice() {
        FakeBus& bus = FakeBus::Install();
        bus.Place(Addr(0, 3), OtherId);
        bus.Place(Addr(0, 7), OtherId);
        auto form = NewForm();
        bus.accesses = 0;
        // A probe is an address write and a data read. Device 3 answers on the fourth probe, so
        // device 7 is not reached.
        form->Application->RunOnce();
        QCOMPARE(bus.accesses, 8L); // devices 0 to 3, two accesses each
        QCOMPARE(PositionLabels(*form), QStringLiteral("Bus: 00|Device: ???|Function: 0"));
        bus.accesses = 0;
        form->Application->RunOnce();
        QCOMPARE(bus.accesses, 64L); // bus 1: all 32 devices, nothing answers
        // Buses 0 and 1 are done, so these nine steps end on bus 0Ah.
        for (int step = 2; step <= 10; ++step)
            form->Application->RunOnce();
        QCOMPARE(PositionLabels(*form), QStringLiteral("Bus: 0A|Device: ???|Function: 0"));
    }

    void onlyFunctionZeroMakesABusAnswer() {
        FakeBus& bus = FakeBus::Install();
        bus.Place(Addr(4, 2, 1), TargetId); // function 1 of a device whose function 0 is absent
        auto form = NewForm();
        // Even the board's own ID does not help here, because the bus scan probes function 0
        // alone.
        RunIdle(*form);
        QCOMPARE(form->StatusText(), QStringLiteral("Failed to find any PCI-type busses."));
    }

    void noBusEndsWithEmptyLabels() {
        FakeBus::Install();
        auto form = NewForm();
        // RunIdle returns the number of steps it ran: 256 for the buses and none for devices,
        // since the list is empty.
        QCOMPARE(RunIdle(*form), 256);
        QCOMPARE(form->StatusText(), QStringLiteral("Failed to find any PCI-type busses."));
        QCOMPARE(PositionLabels(*form), QStringLiteral("||"));
        QVERIFY(!form->Application->Installed());
        QVERIFY(!IdleStepPending(*form->Application));
        QVERIFY(!form->HealthGroup->isVisible());
    }

    void deviceScanVisitsListedBusesInOrder() {
        FakeBus& bus = FakeBus::Install();
        for (int b : {0, 2, 5})
            bus.Place(Addr(b, 4), OtherId);
        auto form = NewForm();
        QCOMPARE(RunIdle(*form, 256), 256);
        QStringList visited;
        // The final step uninstalls the handler and clears the labels, so the last entry collected
        // is "||" and not bus 05, device 1F.
        while (form->Application->Installed()) {
            form->Application->RunOnce();
            visited << PositionLabels(*form);
        }
        // Three listed buses of 32 devices each; an absent device still costs a step.
        QCOMPARE(visited.size(), 96);
        QCOMPARE(visited[0], QStringLiteral("Bus: 00|Device: 00|Function: 0"));
        QCOMPARE(visited[31], QStringLiteral("Bus: 00|Device: 1F|Function: 0"));
        // Entry 32 is the first step on the second listed bus; bus 01 did not answer and is
        // skipped.
        QCOMPARE(visited[32], QStringLiteral("Bus: 02|Device: 00|Function: 0"));
        QCOMPARE(visited[64], QStringLiteral("Bus: 05|Device: 00|Function: 0"));
        QCOMPARE(form->StatusText(), QStringLiteral("Device not found."));
        QCOMPARE(PositionLabels(*form), QStringLiteral("||"));
        QVERIFY(!form->HealthGroup->isVisible());
        QVERIFY(!form->HealthScanTimer->isActive());
    }

    void lastBusWrapsToNotFound() {
        FakeBus& bus = FakeBus::Install();
        bus.Place(Addr(1, 0), OtherId);
        bus.Place(Addr(0xFF, 0x1F), OtherId);
        auto form = NewForm();
        RunIdle(*form, 256);
        QCOMPARE(int(BusList.back()), 0xFF);
        QCOMPARE(RunIdle(*form), 64);
        QCOMPARE(form->StatusText(), QStringLiteral("Device not found."));
        // One past the end of the two-entry list.
        QCOMPARE(BusIndex, 2);
        QCOMPARE(ScanAddress, TConfigAddress(0)); // 0xFFF8 + 8 wrapped
    }

    void boardFoundAndWatched_data() {
        QTest::addColumn<int>("busNumber");
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("deviceSteps");
        QTest::addColumn<QString>("labels");
        QTest::newRow("bus 0 device 0")
            << 0 << 0 << 1 << QStringLiteral("Bus: 00|Device: 00|Function: 0");
        // The board is the very last address: 32 steps on bus 40h come first, then 32 on bus FFh.
        QTest::newRow("bus FF device 1F")
            << 0xFF << 0x1F << 32 + 32 << QStringLiteral("Bus: FF|Device: 1F|Function: 0");
    }
    void boardFoundAndWatched() {
        QFETCH(int, busNumber);
        QFETCH(int, device);
        QFETCH(int, deviceSteps);
        QFETCH(QString, labels);
        FakeBus& bus = FakeBus::Install();
        // A second bus that answers in both rows. It sorts after bus 0, so the first row finds the
        // board in one step, and before bus FFh, so the second must walk it first.
        bus.Place(Addr(0x40, 0), OtherId);
        bus.Place(Addr(busNumber, device), TargetId);
        auto form = NewForm();
        RunIdle(*form, 256);
        QCOMPARE(RunIdle(*form), deviceSteps);
        QCOMPARE(PositionLabels(*form), labels);
        // The address stays on the board when it is found, instead of moving on to the next
        // device.
        QCOMPARE(ScanAddress, Addr(busNumber, device));
        QCOMPARE(Baseline, bus.At(Addr(busNumber, device)));
        // Watching starts with every bit of every dword compared.
        for (uint32_t mask : WatchMask)
            QCOMPARE(mask, 0xFFFFFFFFu);
        QVERIFY(!form->Application->Installed());
        QVERIFY(form->HealthScanTimer->isActive());
        QCOMPARE(form->StatusText(), QStringLiteral("Found device. Scanning health…"));
        // The first verdict is on screen when the step returns.
        QVERIFY(form->HealthGroup->isVisible());
        QCOMPARE(form->HealthGroup->geometry(), QRect(0, 33, 432, 76));
        QCOMPARE(form->HealthLabel->text(), QStringLiteral("OK"));
        QCOMPARE(ColoursShown(*form, form->HealthLabel).background, QColor(0, 255, 0));
    }

    void foundStepReadsDwordZeroThenSnapshotThenFirstTick() {
        FakeBus& bus = FakeBus::Install();
        bus.Place(Addr(3, 9), TargetId);
        auto form = NewForm();
        // All 256 bus steps and devices 0 to 8, so the next step is the one that reads the board
        // at device 9.
        RunIdle(*form, 256 + 9);
        bus.accesses = 0;
        form->Application->RunOnce();
        // One read of dword zero, 64 for the snapshot and 64 for the first tick make 129, at two
        // accesses each.
        QCOMPARE(bus.accesses, 258L); // 129 reads in the one step
    }

    // stepsBefore steps run undisturbed; faultAccess then counts from 1 within the following step.
    void faultsEndTheScanWithErrorHalt_data() {
        QTest::addColumn<int>("stepsBefore");
        QTest::addColumn<long>("faultAccess");
        QTest::addColumn<QString>("labels");
        QTest::addColumn<bool>("monitoring");
        // Bus 2 holds a plain device at 0 and the board at device 1.
        QTest::newRow("bus scan") << 5 << 1L << QStringLiteral("Bus: 05|Device: ???|Function: 0")
                                  << false;
        QTest::newRow("device scan")
            << 256 << 1L << QStringLiteral("Bus: 02|Device: 00|Function: 0") << false;
        // Step 257 was device 0. The next spends accesses 1 and 2 on the board's dword zero, so
        // access 10 is the data read of the fourth snapshot dword.
        QTest::newRow("hand-over snapshot")
            << 257 << 10L << QStringLiteral("Bus: 02|Device: 01|Function: 0") << false;
        // Access 135 lies past dword zero (2) and the snapshot (128), as the fifth of the tick. By
        // then the group is shown and the timer runs, hence the true.
        QTest::newRow("first health tick")
            << 257 << 2 + 128 + 5L << QStringLiteral("Bus: 02|Device: 01|Function: 0") << true;
    }
    void faultsEndTheScanWithErrorHalt() {
        QFETCH(int, stepsBefore);
        QFETCH(long, faultAccess);
        QFETCH(QString, labels);
        QFETCH(bool, monitoring);
        FakeBus& bus = FakeBus::Install();
        bus.Place(Addr(2, 0), OtherId);
        bus.Place(Addr(2, 1), TargetId);
        auto form = NewForm();
        for (int step = 0; step < stepsBefore; ++step)
            form->Application->RunOnce();
        const std::size_t listed = BusList.size();
        const int boxesBefore = ErrorBoxesOpened();
        bus.accesses = 0;
        // First and last access are the same, so one access faults and later ones work again,
        // which the extra tick below depends on.
        bus.PrivilegeFaultAt(faultAccess, faultAccess);
        const bool done = form->Application->RunOnce();
        QVERIFY(!done);
        QCOMPARE(form->StatusText(),
                 QStringLiteral("Error Halt: EPrivilege: Privileged instruction"));
        QVERIFY(!form->Application->Installed());
        QCOMPARE(PositionLabels(*form), labels);
        QCOMPARE(BusList.size(), listed);
        QCOMPARE(form->HealthGroup->isVisible(), monitoring);
        QCOMPARE(form->HealthScanTimer->isActive(), monitoring);
        // Gives a box that was merely queued the chance to open before the count is compared.
        QCoreApplication::processEvents();
        QCOMPARE(ErrorBoxesOpened(), boxesBefore); // a caught fault opens no box
        if (monitoring) {
            // The timer goes on: the next tick gives a verdict.
            QCOMPARE(form->HealthLabel->text(), QString());
            // Calls the timer's handler directly rather than waiting out its interval.
            form->HealthScanTimerTimer();
            QCOMPARE(form->HealthLabel->text(), QStringLiteral("OK"));
        }
    }

    void otherThrownObjectsReachTheDefaultHandler() {
        FakeBus& bus = FakeBus::Install();
        auto form = NewForm();
        const int before = ErrorBoxesOpened();
        bus.FaultAt(1, 1, [] { throw NotAnException{}; });
        // Restarts the count so that access 1, where the fault is set, is the first access of the
        // coming step.
        bus.accesses = 0;
        form->Application->RunOnce();
        QVERIFY(form->Application->Installed()); // the step did not uninstall itself
        // No Error Halt text appears: the scan's own handling did not take this object, unlike the
        // port faults above.
        QCOMPARE(form->StatusText(), QStringLiteral("Scanning for busses…"));
        QCoreApplication::processEvents();
        QCOMPARE(ErrorBoxesOpened(), before + 1);
        QVERIFY(OpenErrorBox() != nullptr);
        QCOMPARE(OpenErrorBox()->text(), QStringLiteral("An unknown exception was raised."));
    }
};

// Supplies main with the application object that widgets need. The test class is defined in this
// source file, so its moc output has to be included after it.
QTEST_MAIN(DiscoveryTest)
#include "DiscoveryTest.moc"
