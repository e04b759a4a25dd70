// SPDX-License-Identifier: MIT
#include "SessionBusAhead.h"

#include <QDBusConnection>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC 12's AddressSanitizer does not hold its allocator across fork(): a child forked while
// another thread allocates can wait for the allocator's lock for ever. libdbus forks to start a
// bus where none is given, so under it the bus is connected ahead only where one is given.
constexpr bool AllocatorSurvivesFork = false;
#else
constexpr bool AllocatorSurvivesFork = true;
#endif

// A bus libdbus connects to without starting one: named in the environment, or the user's own
// socket in the runtime folder.
bool SessionBusGiven() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0')
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return false;
    struct stat status {};
    return stat((std::string(runtime) + "/bus").c_str(), &status) == 0 &&
           S_ISSOCK(status.st_mode) && status.st_uid == getuid();
}

} // namespace

TSessionBusAhead::TSessionBusAhead() {
    // Qt takes the first thread that uses it for the application's main thread, for as long as
    // that thread lives: this one, then, and not the connecting thread, which may still wait for
    // the bus when the application is made.
    QThread::currentThread();
    if (!AllocatorSurvivesFork && !SessionBusGiven())
        return; // the bridge connects itself, this thread waiting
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
