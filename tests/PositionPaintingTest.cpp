// SPDX-License-Identifier: MIT
// The position labels and the status bar on screen while the scan runs through the real event
// loop: repainted at most once a frame, and the screen catches up with the last position and
// every end.
#include "FakeBus.h"
#include "FormDriver.h"
#include "PaintsOf.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

namespace {

TConfigAddress Addr(int bus, int device) {
    return ConfigAddressOf(bus, device);
}

// What the screen holds of the window (the offscreen platform's copy of what was flushed),
// against the window drawn afresh from what its widgets hold now.
QImage OnScreen(TMainForm& form) {
    return form.screen()->grabWindow(form.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}
QImage AsHeld(TMainForm& form) {
    return form.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether the screen shows each of `widgets` as it would be drawn now. Each is drawn on its
// own, which leaves the window's own painting (and so its pacing) alone.
bool ScreenShows(TMainForm& form, std::initializer_list<QWidget*> widgets) {
    const QImage screen = OnScreen(form);
    for (QWidget* widget : widgets) {
        const QRect area(widget->mapTo(&form, QPoint(0, 0)), widget->size());
        if (screen.copy(area) != widget->grab().toImage().convertToFormat(QImage::Format_RGB32))
            return false;
    }
    return true;
}
bool ScreenShowsPositionLabels(TMainForm& form) {
    return ScreenShows(form, {form.BusLabel, form.DeviceLabel, form.FunctionLabel});
}

// Lets the event loop run the scan, as in the program, until a step ends it.
bool RunScanThroughTheLoop(TMainForm& form) {
    QEventLoop loop;
    QObject::connect(form.MainStatus, &QStatusBar::messageChanged, &loop, [&] {
        if (!form.Application->Installed())
            loop.quit();
    });
    QTimer::singleShot(10000, &loop, [&] { loop.exit(1); });
    return form.Application->Installed() ? loop.exec() == 0 : true;
}

// The names that assistive technology was told of, as name-change events, per object.
QMultiHash<QObject*, QString>& NamesTold() {
    static QMultiHash<QObject*, QString> told;
    return told;
}

} // namespace

// Where the program tells assistive technology of a change. Qt drops every event here when no
// accessibility bridge is active, as on the offscreen platform the tests run on, before any update
// handler sees it: this test takes its place (the program's code is linked in statically and
// calls it by name) and writes down what it was told.
void QAccessible::updateAccessibility(QAccessibleEvent* event) {
    if (event->type() == QAccessible::NameChanged)
        NamesTold().insert(event->object(), event->accessibleInterface()->text(QAccessible::Name));
}

class PositionPaintingTest : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { veldro32::testing::InstallBackend(nullptr); }

    void atMostOneRepaintAFrame() {
        FakeBus::Install();
        QElapsedTimer clock;
        clock.start();
        auto form = NewForm();
        PaintsOf paints(form->BusLabel);
        QVERIFY(RunScanThroughTheLoop(*form));
        const qint64 elapsedMs = clock.elapsed();
        QCOMPARE(form->StatusText(), QStringLiteral("Failed to find any PCI-type busses."));
        QVERIFY2(paints.count >= 1, "the labels were never painted");
        QVERIFY2(paints.count <= elapsedMs / TFramePacer::FrameMs + 2,
                 qPrintable(QStringLiteral("%1 repaints in %2 ms, 256 steps")
                                .arg(paints.count)
                                .arg(elapsedMs)));
    }

    // A position label tells assistive technology of its new name once it is painted, and only
    // when its text changed since it last told: not at every repaint, nor at every change.
    void aLabelTellsOfANewNameOnlyOnce() {
        FakeBus::Install();
        auto form = NewForm();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QLabel* label = form->DeviceLabel;
        NamesTold().clear();
        struct Step {
            QStringList texts; // set one after the other
            int repaints;
        };
        const Step steps[] = {
            {{QStringLiteral("Device: 05")}, 3},
            {{QStringLiteral("Device: 05")}, 2}, // the same text again
            {{}, 2},                             // repaints alone
            {{QStringLiteral("Device: 06")}, 1},
            {{QStringLiteral("Device: 07"), QStringLiteral("Device: 08")}, 1},
        };
        for (const Step& step : steps) {
            for (const QString& text : step.texts)
                label->setText(text);
            for (int repaint = 0; repaint < step.repaints; ++repaint)
                label->repaint();
        }
        QList<QString> told = NamesTold().values(label);
        std::reverse(told.begin(), told.end()); // a multi-hash lists the latest first
        QCOMPARE(told, (QList<QString>{QStringLiteral("Device: 05"), QStringLiteral("Device: 06"),
                                       QStringLiteral("Device: 08")}));
    }

    void screenShowsTheLastPosition() {
        // The scan halts on bus 26h, on its first read: the labels keep that position.
        FakeBus& bus = FakeBus::Install();
        const long perBus = 2 * 32; // address and data access for each of 32 devices
        bus.PrivilegeFaultAt(0x26 * perBus + 1, 0x26 * perBus + 1);
        auto form = NewForm();
        QVERIFY(RunScanThroughTheLoop(*form));
        QCOMPARE(form->StatusText(),
                 QStringLiteral("Error Halt: EPrivilege: Privileged instruction"));
        QCOMPARE(PositionLabels(*form), QStringLiteral("Bus: 26|Device: ???|Function: 0"));
        // Within a frame (waiting longer here only allows for a loaded machine).
        QTRY_VERIFY_WITH_TIMEOUT(ScreenShowsPositionLabels(*form), 2000);
        QCOMPARE(OnScreen(*form), AsHeld(*form));
    }

    void everyEndStateIsPainted_data() {
        QTest::addColumn<QList<int>>("plainDevices"); // bus * 32 + device
        QTest::addColumn<int>("board");               // bus * 32 + device, or -1
        QTest::addColumn<QString>("status");
        QTest::newRow("no bus") << QList<int>{} << -1
                                << QStringLiteral("Failed to find any PCI-type busses.");
        // Device 0 of every bus: 8,448 steps, long enough for positions to reach the screen
        // before the end clears them.
        QList<int> everyBus;
        for (int bus = 0; bus < 256; ++bus)
            everyBus << bus * 32;
        QTest::newRow("not found") << everyBus << -1 << QStringLiteral("Device not found.");
        QTest::newRow("found") << QList<int>{0} << 3 * 32 + 4
                               << QStringLiteral("Found device. Scanning health…");
    }
    void everyEndStateIsPainted() {
        QFETCH(QList<int>, plainDevices);
        QFETCH(int, board);
        QFETCH(QString, status);
        FakeBus& bus = FakeBus::Install();
        for (int at : plainDevices)
            bus.Place(Addr(at / 32, at % 32), 0x12348086u);
        if (board >= 0)
            bus.Place(Addr(board / 32, board % 32), TargetId);
        auto form = NewForm();
        QVERIFY(RunScanThroughTheLoop(*form));
        QCOMPARE(form->StatusText(), status);
        // The end's texts reach the screen within a frame (longer only on a loaded machine).
        // The labels and the status first: drawing the whole window afresh would paint them.
        QTRY_VERIFY_WITH_TIMEOUT(ScreenShowsPositionLabels(*form), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(ScreenShows(*form, {form->MainStatus}), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(OnScreen(*form), AsHeld(*form), 2000);
    }
};

QTEST_MAIN(PositionPaintingTest)
#include "PositionPaintingTest.moc"
