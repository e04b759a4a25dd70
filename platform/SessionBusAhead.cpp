// SPDX-License-Identifier: MIT
#include "SessionBusAhead.h"

#include <QDBusConnection>
#include <QThread>

#include <system_error>

TSessionBusAhead::TSessionBusAhead() {
    // Qt takes the first thread that uses it for the application's main thread, for as long as
    // that thread lives: this one, then, and not the connecting thread, which may still wait for
    // the bus when the application is made.
    QThread::currentThread();
    try {
        // Qt keeps one session bus connection for the program; the bridge asks for the same.
        connector = std::thread([] { QDBusConnection::sessionBus(); });
    } catch (const std::system_error&) {
        // No thread: the bridge connects itself.
    }
}

TSessionBusAhead::~TSessionBusAhead() {
    if (connector.joinable())
        connector.join();
}
