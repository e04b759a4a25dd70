// SPDX-License-Identifier: MIT
// Faults at every stage of a run, on the real simulated bus (bus files with @fault and @vanish),
// on the kernel backend over a fake sysfs tree, and on a fake bus that throws what is not a
// std::exception. Each row states the outcome the window promises, then checks that the window
// still works: the box is closed as a person would, and the run goes on where it can.
#include "BackendChoice.h"
#include "FakeBus.h"
#include "FormDriver.h"
#include "Privilege.h"
#include "TimerTicks.h"
#include "platform/DefaultErrorHandler.h"
#include "platform/ErrorBoxTesting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every simulated row's bus: a host bridge at 00:00.0 and the board at 00:03.0.
const QByteArray Dump = "00:00.0 Host bridge\n"
                        "00: 86 80 37 12 06 00 00 00 02 00 00 06 00 00 00 00\n"
                        "\n"
                        "00:03.0 Quarnel\n"
                        "00: c2 58 31 7a 07 00 10 02 02 00 80 11 10 20 00 00\n"
                        "10: 00 00 bf fe 01 c0 00 00 00 00 00 00 00 00 00 00\n"
                        "20: 00 00 00 00 00 00 00 00 00 00 00 00 c2 58 01 00\n"
                        "30: 00 00 00 00 40 00 00 00 00 00 00 00 0b 01 00 00\n"
                        "\n";
constexpr TConfigAddress HostBridge = 0x0000;
constexpr TConfigAddress Board = 0x0018; // 00:03.0

// Port accesses on that bus, numbered from 1 as @fault counts them (every OutPortL and InPortL).
// Bus 0 answers at device 0 (2 accesses); buses 1-255 are probed whole (64 each).
// The fake bus of the foreign-object rows is laid out alike and counts alike.
constexpr long Snapshot = 128;
// The first access of the bus-scan step for `bus`, and of the device-scan step for `device`.
constexpr long BusStep(int bus) {
    return bus == 0 ? 1 : 2 + 64L * (bus - 1) + 1;
}
constexpr long BusScan = BusStep(255) + 63;
constexpr long DeviceStep(int device) {
    return BusScan + 2L * device + 1;
}
constexpr long HandOverSnapshot = DeviceStep(3) + 2;
// The first access of health or learner tick n after the hand-over; tick 0 is the one the
// hand-over itself runs.
constexpr long TickStart(int n) {
    return HandOverSnapshot + Snapshot * (n + 1);
}

// Reads of the board's function (for @vanish): 1 in the device scan, 2-65 the snapshot, then 64
// per tick.
constexpr long BoardReadsBeforeTick(int n) {
    return 1 + 64L * (n + 1);
}

const QString PortFault = QStringLiteral("Error Halt: EPrivilege: Privileged instruction");
const QString Scanning = QStringLiteral("Found 1h busses, Scanning for devices…");
const QString Monitoring = QStringLiteral("Found device. Scanning health…");
const QString PrivilegeBox = QStringLiteral("Privileged instruction.");
const QString UnknownBox = QStringLiteral("An unknown exception was raised.");
const QString Ok = QStringLiteral("OK");
const QString Mismatch = QStringLiteral("Mismatch!");
const QString BackToOk = QStringLiteral("Back To\r\nOK");
const QString AtBoard = QStringLiteral("Bus: 00|Device: 03|Function: 0");

QString Directive(const char* format, long a, long b = 0) {
    return QString::asprintf(format, a, b) + QLatin1Char('\n');
}

// Something thrown that is not a std::exception.
struct Foreign {};

// One row: how the bus is set up, what the window shows after the script, and after the box is
// closed. Fields left out keep the values below.
struct FaultCase {
    QString backend{};    // sim (bus file), missing (bus file), kernel, or fake
    QString directives{}; // of the bus file
    long throwAt = 0;     // the fake bus's foreign throw
    QString script{};
    QStringList shown{};
    QString status{}; // %BUS% stands for the bus file's path
    QString labels{};
    int listed = 1;      // buses in BusList
    bool idle = false;   // idle handler installed
    bool health = false; // group shown and timer running
    uint watch1 = 0;     // WatchMask of dword 0x04, where the drift is
    QString box{};       // the error box's text; none opens where empty
    QString then{};      // after the box is closed; where empty the run has halted
    QStringList thenShown{};
    QString thenStatus{}; // where null, the status stays as it was
};

} // namespace

Q_DECLARE_METATYPE(FaultCase)

class FaultMatrixTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<TMainForm> form;
    std::vector<veldro32::testing::PortAccess> accesses;
    int maxBoxes = 0; // error boxes on screen at once

    QString busPath; // the bus file in use

    void UseBusFile(const QString& directives, bool written = true) {
        busPath = scratch->filePath(QStringLiteral("bus.lspci"));
        if (written) {
            QFile file(busPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(Dump + directives.toUtf8());
        }
        // The library reads its settings again at the next port access.
        qputenv("VELDRO32_SIM", QFile::encodeName(busPath));
        veldro32::testing::InstallBackend(nullptr);
    }

    // The kernel's files for the board alone; without CAP_SYS_ADMIN its config file ends after
    // 64 bytes (a fake tree cannot make the kernel cut it, so the file is that short).
    void UseShortKernelTree() {
        const QString function = scratch->filePath(QStringLiteral("devices/0000:00:03.0"));
        QVERIFY(QDir().mkpath(function));
        QFile config(function + QStringLiteral("/config"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        QByteArray bytes(64, '\0');
        const uint8_t head[] = {0xc2, 0x58, 0x31, 0x7a, 0x07, 0x00, 0x10, 0x02,
                                0x02, 0x00, 0x80, 0x11, 0x10, 0x20, 0x00, 0x00};
        std::copy(std::begin(head), std::end(head), bytes.begin());
        QCOMPARE(config.write(bytes), 64);
        config.close();
        const QByteArray root = QFile::encodeName(scratch->filePath(QStringLiteral("devices")));
        veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(root.constData()));
    }

    void UseThrowingFakeBus(long throwAt) {
        FakeBus& bus = FakeBus::Install();
        bus.Place(HostBridge, 0x12378086u);
        bus.Place(Board, TargetId);
        bus.FaultAt(throwAt, throwAt, [] { throw Foreign{}; });
    }

    // Runs a script: "scan" lets the event loop run idle steps until the scan ends or an error
    // box opens; "H" and "L" deliver one health or learner tick. Each tick appends what its
    // label then shows, the scan appends the Health label.
    QStringList Run(const QString& script) {
        QStringList shown;
        for (const QString& word : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (word == QLatin1String("scan")) {
                QElapsedTimer clock;
                clock.start();
                while (form->Application->Installed() && !OpenErrorBox() && clock.elapsed() < 60000)
                    QCoreApplication::processEvents();
                QCoreApplication::processEvents(); // what the last step queued
                shown << form->HealthLabel->text();
            } else if (word == QLatin1String("H")) {
                DeliverTick(form->HealthScanTimer);
                shown << form->HealthLabel->text();
            } else if (word == QLatin1String("L")) {
                if (!form->BaselineScanTimer->isActive()) {
                    form->BaselineScanTimer->setInterval(3600 * 1000);
                    form->BaselineScanTimer->start();
                }
                DeliverTick(form->BaselineScanTimer);
                shown << form->BaselineLabel->text();
            }
            maxBoxes = std::max(maxBoxes, VisibleMessageBoxes());
        }
        return shown;
    }

    // The person reads the box and presses Return on it.
    void CloseTheBox() {
        if (QMessageBox* box = OpenErrorBox()) {
            QTest::keyClick(box, Qt::Key_Return);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        QVERIFY(OpenErrorBox() == nullptr);
    }

  private slots:
    void init() {
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        accesses.clear();
        maxBoxes = 0;
    }
    void cleanup() {
        if (QMessageBox* box = OpenErrorBox())
            delete box;
        veldro32::testing::SetAccessLog(nullptr);
        form.reset();
        qunsetenv("VELDRO32_SIM");
        veldro32::testing::InstallBackend(nullptr);
        scratch.reset();
    }

    void faults_data() {
        QTest::addColumn<FaultCase>("row");

        QTest::newRow("port fault in the bus scan")
            << FaultCase{.backend = "sim",
                         .directives = Directive("@fault %ld", BusStep(5)),
                         .script = "scan",
                         .shown = QStringList{""},
                         .status = PortFault,
                         .labels = "Bus: 05|Device: ???|Function: 0",
                         .thenStatus = PortFault};
        QTest::newRow("port fault in the device scan")
            << FaultCase{.backend = "sim",
                         .directives = Directive("@fault %ld", DeviceStep(1) + 1),
                         .script = "scan",
                         .shown = QStringList{""},
                         .status = PortFault,
                         .labels = "Bus: 00|Device: 01|Function: 0",
                         .thenStatus = PortFault};
        QTest::newRow("port fault in the hand-over snapshot")
            << FaultCase{.backend = "sim",
                         .directives = Directive("@fault %ld", HandOverSnapshot + 61),
                         .script = "scan",
                         .shown = QStringList{""},
                         .status = PortFault,
                         .labels = AtBoard,
                         .thenStatus = PortFault};
        QTest::newRow("port fault in the first health tick")
            << FaultCase{.backend = "sim",
                         .directives = Directive("@fault %ld", TickStart(0) + 99),
                         .script = "scan",
                         .shown = QStringList{""},
                         .status = PortFault,
                         .labels = AtBoard,
                         .health = true,
                         .watch1 = ~0u,
                         .then = "H",
                         .thenShown = QStringList{Ok},
                         .thenStatus = PortFault};
        // Tick 1 reads the interrupt line wrong (read 3 of dword 0x3c); tick 2 faults before
        // it reaches that dword, so tick 3 reads it right again.
        QTest::newRow("port fault in a later health tick")
            << FaultCase{.backend = "sim",
                         .directives = "@glitch 00:03.0 0x3c 0x0000010a 3\n" +
                                       Directive("@fault %ld", TickStart(2) + 20),
                         .script = "scan H H H",
                         .shown = QStringList{Ok, Mismatch, Mismatch, BackToOk},
                         .status = Monitoring,
                         .labels = AtBoard,
                         .health = true,
                         .watch1 = ~0u,
                         .box = PrivilegeBox,
                         .then = "H",
                         .thenShown = QStringList{BackToOk},
                         .thenStatus = Monitoring};
        // Bit 19 of dword 0x04 differs on even reads: the first health tick (read 2) sees it,
        // learner tick 2 (read 4) drops it, learner tick 3 faults.
        QTest::newRow("port fault in a learner tick") << FaultCase{
            .backend = "sim",
            .directives =
                "@drift 00:03.0 0x04 0x00080000\n" + Directive("@fault %ld", TickStart(3)),
            .script = "scan L L L H",
            .shown = QStringList{Mismatch, QStringLiteral("Steady 0.1s…"),
                                 QStringLiteral("Changed!"), QStringLiteral("Changed!"), BackToOk},
            .status = Monitoring,
            .labels = AtBoard,
            .health = true,
            .watch1 = ~0x00080000u,
            .box = PrivilegeBox,
            .then = "L H",
            .thenShown = QStringList{QStringLiteral("Steady 0.1s…"), BackToOk},
            .thenStatus = Monitoring};
        QTest::newRow("the board vanishes for one tick and comes back") << FaultCase{
            .backend = "sim",
            .directives = Directive("@vanish 00:03.0 %ld..%ld", BoardReadsBeforeTick(1) + 1,
                                    BoardReadsBeforeTick(2)),
            .script = "scan H H H",
            .shown = QStringList{Ok, Mismatch, BackToOk, BackToOk},
            .status = Monitoring,
            .labels = AtBoard,
            .health = true,
            .watch1 = ~0u,
            .then = "H",
            .thenShown = QStringList{BackToOk},
            .thenStatus = Monitoring};
        // Dwords 0x10 and 0x14; past 0x3c the dump gives nothing, so those read all ones anyway.
        QTest::newRow("the board vanishes for two reads of a tick") << FaultCase{
            .backend = "sim",
            .directives = Directive("@vanish 00:03.0 %ld..%ld", BoardReadsBeforeTick(1) + 5,
                                    BoardReadsBeforeTick(1) + 6),
            .script = "scan H H",
            .shown = QStringList{Ok, Mismatch, BackToOk},
            .status = Monitoring,
            .labels = AtBoard,
            .health = true,
            .watch1 = ~0u,
            .then = "H",
            .thenShown = QStringList{BackToOk},
            .thenStatus = Monitoring};
        QTest::newRow("the board vanishes for good") << FaultCase{
            .backend = "sim",
            .directives = Directive("@vanish 00:03.0 %ld..", BoardReadsBeforeTick(1) + 1),
            .script = "scan H H",
            .shown = QStringList{Ok, Mismatch, Mismatch},
            .status = Monitoring,
            .labels = AtBoard,
            .health = true,
            .watch1 = ~0u,
            .then = "H",
            .thenShown = QStringList{Mismatch},
            .thenStatus = Monitoring};
        QTest::newRow("the board vanishes while the device scan reads it")
            << FaultCase{.backend = "sim",
                         .directives = QStringLiteral("@vanish 00:03.0 1\n"),
                         .script = "scan",
                         .shown = QStringList{""},
                         .status = "Device not found.",
                         .labels = "||",
                         .thenStatus = "Device not found."};
        // The library's own errors reach the scan the same way as a port fault.
        QTest::newRow("a bus file the library does not accept") << FaultCase{
            .backend = "sim",
            .directives = QStringLiteral("@fault 0\n"),
            .script = "scan",
            .shown = QStringList{""},
            .status = "Error Halt: EBusFileError: %BUS%:10: '0': accesses count from 1",
            .labels = "Bus: 00|Device: ???|Function: 0",
            .listed = 0};
        QTest::newRow("a bus file that cannot be read") << FaultCase{
            .backend = "missing",
            .script = "scan",
            .shown = QStringList{""},
            .status = "Error Halt: EBusFileError: %BUS%: cannot read: No such file or directory",
            .labels = "Bus: 00|Device: ???|Function: 0",
            .listed = 0};
        QTest::newRow("the kernel's 64-byte limit at the hand-over") << FaultCase{
            .backend = "kernel",
            .script = "scan",
            .shown = QStringList{""},
            .status =
                "Error Halt: EConfigAccess: Reading 0000:00:03.0 configuration offset 40h: the "
                "kernel gave only 64 bytes" +
                QString(HoldsSysAdmin() ? "" : "; reading the rest needs root (CAP_SYS_ADMIN)"),
            .labels = AtBoard};
        // The step is left without uninstalling itself; the box pauses idle work, and once it
        // is closed the scan goes on from the device it was at.
        QTest::newRow("a foreign object out of a device-scan step")
            << FaultCase{.backend = "fake",
                         .throwAt = DeviceStep(1),
                         .script = "scan",
                         .shown = QStringList{""},
                         .status = Scanning,
                         .labels = "Bus: 00|Device: 01|Function: 0",
                         .idle = true,
                         .box = UnknownBox,
                         .then = "scan H",
                         .thenShown = QStringList{Ok, Ok},
                         .thenStatus = Monitoring};
        // The step that found the board had already uninstalled itself and started the timer.
        QTest::newRow("a foreign object out of the first health tick")
            << FaultCase{.backend = "fake",
                         .throwAt = TickStart(0) + 7,
                         .script = "scan",
                         .shown = QStringList{""},
                         .status = Monitoring,
                         .labels = AtBoard,
                         .health = true,
                         .watch1 = ~0u,
                         .box = UnknownBox,
                         .then = "H",
                         .thenShown = QStringList{Ok},
                         .thenStatus = Monitoring};
        QTest::newRow("a foreign object out of a later health tick")
            << FaultCase{.backend = "fake",
                         .throwAt = TickStart(1) + 1,
                         .script = "scan H H",
                         .shown = QStringList{Ok, Ok, Ok},
                         .status = Monitoring,
                         .labels = AtBoard,
                         .health = true,
                         .watch1 = ~0u,
                         .box = UnknownBox,
                         .then = "H",
                         .thenShown = QStringList{Ok},
                         .thenStatus = Monitoring};
    }
    void faults() {
        QFETCH(FaultCase, row);
        auto [backend, directives, throwAt, script, shown, status, labels, listed, idle, health,
              watch1, box, then, thenShown, thenStatus] = row;

        if (backend == QLatin1String("sim"))
            UseBusFile(directives);
        else if (backend == QLatin1String("missing"))
            UseBusFile(directives, false);
        else if (backend == QLatin1String("kernel"))
            UseShortKernelTree();
        else
            UseThrowingFakeBus(throwAt);
        veldro32::testing::SetAccessLog(&accesses);
        form = NewForm();
        // Ticks come from the test, delivered as the loop delivers them; the real interval is
        // put out of reach so that none arrives on its own.
        form->HealthScanTimer->setInterval(3600 * 1000);
        const int boxesBefore = ErrorBoxesOpened();

        status.replace(QLatin1String("%BUS%"), busPath);
        QCOMPARE(Run(script), shown);
        QCOMPARE(form->StatusText(), status);
        QCOMPARE(PositionLabels(*form), labels);
        QCOMPARE(int(BusList.size()), listed);
        QCOMPARE(form->Application->Installed(), idle);
        QCOMPARE(form->HealthGroup->isVisible(), health);
        QCOMPARE(form->HealthScanTimer->isActive(), health);
        QCOMPARE(WatchMask[1], watch1);
        QCOMPARE(ErrorBoxesOpened(), boxesBefore + (box.isEmpty() ? 0 : 1));
        QCOMPARE(maxBoxes, box.isEmpty() ? 0 : 1);
        if (!box.isEmpty())
            QCOMPARE(OpenErrorBox()->text(), box);

        // The window lives on.
        CloseTheBox();
        QVERIFY(form->isVisible());
        if (then.isEmpty()) {
            // An end state: nothing more reads the bus, nothing more is shown.
            const std::size_t before = accesses.size();
            QTest::qWait(50);
            QCOMPARE(accesses.size(), before);
            QVERIFY(!form->Application->Installed());
            QVERIFY(!form->HealthScanTimer->isActive());
        } else {
            QCOMPARE(Run(then), thenShown);
        }
        QCOMPARE(form->StatusText(), thenStatus.isNull() ? status : thenStatus);
        QCOMPARE(ErrorBoxesOpened(), boxesBefore + (box.isEmpty() ? 0 : 1));
        QVERIFY(!form->grab().isNull());
    }
};

QTEST_MAIN(FaultMatrixTest)
#include "FaultMatrixTest.moc"
