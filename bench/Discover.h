// SPDX-License-Identifier: MIT
// One whole discovery of a real, shown window through the event loop, timed.
#pragma once

#include "BenchSupport.h"
#include "PaintCounter.h"
#include "monitor/DeviceState.h"
#include "monitor/DeviceStateTesting.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

struct DiscoveryRun {
    double seconds = 0;
    long paints = 0;
    QString status;
};

// A fresh window is shown and painted first; the clock runs from installing the bus-scan step
// (as FormCreate does) until a step uninstalls the idle handler. A hidden window paints nothing,
// which tells the event loop's share from the painting's.
inline DiscoveryRun Discover(QApplication& app, bool shown = true) {
    ResetDeviceState();
    TMainForm form;
    MainForm = &form;
    form.Application->Uninstall();
    if (shown)
        form.show();
    PaintCounter counter(&form);
    for (int i = 0; i < 1000 && shown && counter.paints == 0; ++i)
        QCoreApplication::processEvents();
    const long paintsBefore = counter.paints;

    QObject::connect(form.MainStatus, &QStatusBar::messageChanged, &form, [&form] {
        if (!form.Application->Installed())
            QCoreApplication::exit(0);
    });
    QTimer::singleShot(60000, &form, [] { QCoreApplication::exit(1); });

    DiscoveryRun run;
    const auto start = std::chrono::steady_clock::now();
    form.Application->Install([&form](bool& Done) { form.BusScanIdle(Done); });
    const int code = app.exec();
    run.seconds = SecondsSince(start);
    run.paints = counter.paints - paintsBefore;
    run.status = form.StatusText();
    MainForm = nullptr;
    if (code != 0) {
        std::fprintf(stderr, "discovery did not end within a minute\n");
        std::exit(1);
    }
    return run;
}
