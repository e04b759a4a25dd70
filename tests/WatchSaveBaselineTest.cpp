// SPDX-License-Identifier: MIT
// morvane-watch --save-baseline against the window: on the same bus, after the same learning,
// the watcher's file holds the very bytes the window's Save writes.
#include "FormDriver.h"
#include "TimerTicks.h"
#include "monitor/DropChangedBits.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

namespace {

// A Quarnel whose status bit drifts on every second read of its dword, and whose interrupt
// dword (0x3c) reads differently once, on its 15th read: the learner drops the first at once
// and the second only after 13 of its ticks.
QByteArray DriftingBus() {
    QFile drift(QStringLiteral(MORVANE_SOURCE_DIR "/buses/quarnel-drift.lspci"));
    if (!drift.open(QIODevice::ReadOnly))
        return {};
    return "@glitch 00:03.0 0x3c 0x0000020b 15\n" + drift.readAll();
}

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class WatchSaveBaselineTest : public QObject {
    Q_OBJECT

  private slots:
    void sameBytesAsTheWindowsSave_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("unwatched");
        QTest::addColumn<QStringList>("stopped"); // the journal's lines of what is not watched
        const QString status =
            QStringLiteral("<5>Stopped watching what changed by itself at 04h: Status: "
                           "Interrupt Status.");
        const QString pin =
            QStringLiteral("<5>Stopped watching what changed by itself at 3Ch: Interrupt Pin.");
        QTest::newRow("no learning: every bit watched") << 0 << 0 << QStringList();
        QTest::newRow("one second: the drifting bit") << 1 << 1 << QStringList{status};
        QTest::newRow("three seconds: the two glitching bits too")
            << 3 << 3 << QStringList{status, pin};
    }
    void sameBytesAsTheWindowsSave() {
        QFETCH(int, seconds);
        QFETCH(int, unwatched);
        QFETCH(QStringList, stopped);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString bus = folder.filePath(QStringLiteral("bus.lspci"));
        {
            QFile file(bus);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(DriftingBus());
        }

        // The window: discovery, its learner's timer ticking for the learning time, then Save
        // in the current folder.
        auto form = NewFormOnBusFile(bus);
        RunIdle(*form);
        form->BaselineScanTimer->start();
        const int ticks = seconds * int(std::chrono::seconds(1) / LearnerInterval);
        for (int tick = 0; tick < ticks; ++tick)
            QVERIFY(DeliverTick(form->BaselineScanTimer));
        const QString start = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        form->SaveButtonClick();
        QDir::setCurrent(start);
        const QByteArray windows =
            Contents(folder.filePath(QStringLiteral("7A3158C2 Baseline.txt")));
        QCOMPARE(windows.size(), 2176);
        QCOMPARE(int(windows.count('X')), unwatched);

        // The watcher on the same bus.
        QProcess watcher;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("VELDRO32_SIM"));
        environment.remove(QStringLiteral("VELDRO32_SYSFS"));
        watcher.setProcessEnvironment(environment);
        const QString saved = folder.filePath(QStringLiteral("saved.txt"));
        watcher.start(QStringLiteral(MORVANE_WATCH_PATH),
                      {QStringLiteral("--sim"), bus, QStringLiteral("--save-baseline"), saved,
                       QStringLiteral("--learn"), QString::number(seconds)});
        QVERIFY(watcher.waitForFinished((seconds + 20) * 1000));
        QCOMPARE(watcher.exitStatus(), QProcess::NormalExit);
        QCOMPARE(watcher.exitCode(), 0);
        QCOMPARE(Contents(saved), windows);
        const QStringList journal = QString::fromUtf8(watcher.readAllStandardError())
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(journal.filter(QStringLiteral("Stopped watching")), stopped);
    }
};

QTEST_MAIN(WatchSaveBaselineTest)
#include "WatchSaveBaselineTest.moc"
