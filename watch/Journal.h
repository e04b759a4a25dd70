// SPDX-License-Identifier: MIT
// The watcher's journal: lines on standard error, each with a syslog priority prefix ("<4>") that
// journald reads as the entry's priority. Writing never holds the watcher up: a line that the
// journal cannot take at once is dropped and counted.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

class TJournal {
  public:
    // Into a stream, which takes every line (for the tests).
    explicit TJournal(std::ostream& out);
    // Into a descriptor (standard error: a pipe or journald's stream socket), without waiting.
    explicit TJournal(int fd);

    // Writes each line of `text` with the prefix of `priority` (LOG_CRIT … LOG_INFO of syslog.h),
    // leaving empty lines out; control characters in a line are written as "\xNN", so that an
    // entry is one line as the watcher meant it.
    void Write(int priority, const QString& text);

    // Lines the journal could not take at once, so left out.
    uint64_t Dropped() const { return dropped; }

  private:
    // Takes one line, its line break included; false when it was not taken whole.
    std::function<bool(std::string_view)> take;
    uint64_t dropped = 0;
};

// A text from outside (a file name, a fault's message) as one line of an entry: a line break in it
// is written as "\x0a" and a backslash as "\\", so that it cannot end the entry or pass for the
// watcher's own words.
QString OneLine(std::string_view text);
QString OneLine(const QString& text);
inline QString OneLine(const char* text) {
    return OneLine(std::string_view(text));
}
