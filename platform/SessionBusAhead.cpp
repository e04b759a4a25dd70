// SPDX-License-Identifier: MIT
#include "SessionBusAhead.h"

#include <QDBusConnection>

#include <system_error>

TSessionBusAhead::TSessionBusAhead() {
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
