// SPDX-License-Identifier: MIT
// Drives the headless watcher the way its main loop does: discovery one step at a time, then one
// comparison per tick, with its journal kept in memory.
#pragma once

#include "FormDriver.h"
#include "Journal.h"
#include "Watcher.h"
#include "monitor/DeviceStateTesting.h"

#include <QStringList>

#include <memory>
#include <sstream>

struct WatchRun {
    std::ostringstream journalText;
    TJournal journal{journalText};
    TWatcher watcher{journal};

    // The journal's lines written since the last call.
    QStringList NewJournalLines() {
        const QString text = QString::fromStdString(journalText.str());
        journalText.str({});
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

// A watcher over a fresh device state, as at program start, on the library's backend as it is.
inline std::unique_ptr<WatchRun> NewWatcher() {
    ResetDeviceState();
    return std::make_unique<WatchRun>();
}

// A watcher started on the bus file `path` (VELDRO32_SIM), as --sim makes it.
inline std::unique_ptr<WatchRun> NewWatcherOnBusFile(const QString& path) {
    UseBusFile(path);
    return NewWatcher();
}

// Runs discovery steps until discovery is over or `maxSteps` have run; returns the count.
inline int RunDiscovery(TWatcher& watcher, int maxSteps = 100000) {
    int steps = 0;
    while (steps < maxSteps && watcher.DiscoveryStep())
        ++steps;
    return steps + 1;
}
