// SPDX-License-Identifier: MIT
#include "ServiceNotifier.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Reads the environment once, in the constructor, and keeps a socket, a destination address and a
// watchdog interval for the later calls. Ready and Alive both go through Send, which returns false
// while fd is negative, so callers need not check first. Alive also needs an interval above zero.
TServiceNotifier::TServiceNotifier() {
    const char* socketName = std::getenv("NOTIFY_SOCKET");
    if (socketName == nullptr || (socketName[0] != '/' && socketName[0] != '@'))
        return;
    address = socketName;
    // The name must be shorter than sun_path: Send copies it there unchecked, and a path keeps a
    // closing NUL from the zeroed struct.
    if (address.size() >= sizeof(sockaddr_un::sun_path))
        return;
    if (address[0] == '@')
        address[0] = '\0';
    fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);

    // The watchdog is this process's only when WATCHDOG_PID, if set, names it.
    const char* pid = std::getenv("WATCHDOG_PID");
    const char* usec = std::getenv("WATCHDOG_USEC");
    if (usec != nullptr && (pid == nullptr || std::strtol(pid, nullptr, 10) == getpid())) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(usec, &end, 10);
        if (end != usec && *end == '\0')
            watchdog = std::chrono::microseconds(value);
    }
}

TServiceNotifier::~TServiceNotifier() {
    if (fd >= 0)
        close(fd);
}

void TServiceNotifier::Ready() {
    Send("READY=1");
}

void TServiceNotifier::Reloading() {
    Send("RELOADING=1");
}

void TServiceNotifier::Status(const std::string& text) {
    // One line: systemd would read what follows a line break as another assignment.
    Send("STATUS=" + text.substr(0, text.find('\n')));
}

void TServiceNotifier::Alive() {
    if (watchdog.count() == 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    // A tenth early rather than a moment late: a caller on a schedule of its own (the loop's
    // ticks) then feeds it at each call that comes close to half the interval, not at the next.
    if (lastAlive != std::chrono::steady_clock::time_point{} && now - lastAlive < watchdog * 9 / 20)
        return;
    if (Send("WATCHDOG=1"))
        lastAlive = now;
}

bool TServiceNotifier::Send(const std::string& message) {
    if (fd < 0)
        return false;
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path, address.data(), address.size());
    // Every byte counts in an abstract name, so the length must leave out the unused rest of
    // sun_path.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
    return TEMP_FAILURE_RETRY(sendto(fd, message.data(), message.size(),
                                     MSG_NOSIGNAL | MSG_DONTWAIT,
                                     reinterpret_cast<const sockaddr*>(&to), length)) ==
           static_cast<ssize_t>(message.size());
}
