// SPDX-License-Identifier: MIT
// The desktop's session bus, connected on another core while the program connects to the display.
#pragma once

#include <thread>

// Qt's accessibility bridge connects to the session bus when the first control is given a text,
// and the window waits for it: where no session bus runs, libdbus tries to start one (it forks
// the program to run dbus-launch), 3.4 ms on the machine this was measured on; where
// one runs, it is a connection and a round trip. Connected first thing, the bridge finds it made.
class TSessionBusAhead {
  public:
    TSessionBusAhead();  // starts connecting where it can; elsewhere Qt connects itself
    ~TSessionBusAhead(); // waits for the connection

  private:
    std::thread connector;
};
