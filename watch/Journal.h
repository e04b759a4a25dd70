// SPDX-License-Identifier: MIT
// The watcher's journal: lines on standard error, each with a syslog priority prefix ("<4>") that
// journald reads as the entry's priority.
#pragma once

#include <QString>

#include <ostream>

class TJournal {
  public:
    explicit TJournal(std::ostream& out) : out(out) {}

    // Writes each line of `text` with the prefix of `priority` (LOG_ERR … LOG_INFO of syslog.h),
    // leaving empty lines out, and flushes, so that an entry is whole when it is seen.
    void Write(int priority, const QString& text);

  private:
    std::ostream& out;
};
