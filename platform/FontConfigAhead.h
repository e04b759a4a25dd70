// SPDX-License-Identifier: MIT
// The system's font configuration, read on another core while the program connects to the display.
#pragma once

#include <thread>

// Reading the font configuration (fontconfig parses its XML files and loads its caches) is the
// largest single step of a Qt program's start, and Qt takes it only when the first text is
// measured, after the display's connection is up. Started first thing, it runs beside that.
class TFontConfigAhead {
  public:
    TFontConfigAhead();  // starts reading; without a thread to spare, Qt reads it itself later
    ~TFontConfigAhead(); // waits for it

    // Waits until the configuration is read: call it before anything measures a text, or Qt reads
    // the whole configuration a second time beside this one.
    void Wait();

  private:
    std::thread reader;
};
