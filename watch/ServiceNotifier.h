// SPDX-License-Identifier: MIT
// Telling systemd how the service is doing: READY=1 once it works, WATCHDOG=1 while it lives.
#pragma once

#include <chrono>
#include <string>

// The notification protocol of sd_notify(3), by hand: one datagram per message to the Unix
// socket named in NOTIFY_SOCKET ("@name" for an abstract one). Written here rather than linking
// libsystemd, which would bring its compression and crypto libraries into every watcher of a
// fleet for these few lines. Without NOTIFY_SOCKET (not started by systemd) it does nothing.
class TServiceNotifier {
  public:
    // Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID of the environment now. A message that
    // the socket cannot take at once is dropped: notifying never holds the watcher up.
    TServiceNotifier();
    ~TServiceNotifier();
    TServiceNotifier(const TServiceNotifier&) = delete;
    TServiceNotifier& operator=(const TServiceNotifier&) = delete;

    // The service has started: READY=1.
    void Ready();
    // A reload has begun: RELOADING=1; Ready() ends it.
    void Reloading();
    // What `systemctl status` shows: STATUS=, one line.
    void Status(const std::string& text);
    // The loop is alive: WATCHDOG=1, sent when nine tenths of half the watchdog's interval have
    // passed since the last one (systemd asks for one each half interval), so a caller may call
    // it on every tick: with the loop's one-second ticks and the unit's 20 s, every 9 s. Nothing
    // without a watchdog.
    void Alive();

    bool Notifying() const { return fd >= 0; }
    std::chrono::microseconds WatchdogInterval() const { return watchdog; }

  private:
    bool Send(const std::string& message);

    int fd = -1;
    std::string address; // sun_path, with a leading NUL for an abstract name
    std::chrono::microseconds watchdog{0};
    std::chrono::steady_clock::time_point lastAlive{};
};
