// SPDX-License-Identifier: MIT
// When a screen reader is told of the verdict, and in what words: at once while the user is in
// the window; named by the program while they work elsewhere; a verdict that flaps at most once
// an interval, with its latest state; and on coming back, what changed while they were away.
#pragma once

#include "monitor/HealthRecord.h"

#include <QLocale>
#include <QString>

#include <chrono>
#include <optional>

using TAnnouncementClock = std::chrono::steady_clock;
using TAnnouncementTime = TAnnouncementClock::time_point;

class TVerdictAnnouncements {
  public:
    // The least time between two announcements of a change.
    static constexpr std::chrono::seconds Interval{5};

    // A tick's verdict, in spoken form; what to say now, or nothing. `program` names the source
    // when the window is not the active one.
    QString Verdict(const QString& verdict, TAnnouncementTime now, bool active,
                    const QString& program);

    // The user left the window: `mismatchTicks` so far, and the last read's moment (NotYet before
    // the first), which the summary on coming back counts from.
    void Left(int64_t mismatchTicks, THealthTime lastRead);

    // The user came back: what changed while they were away, or nothing.
    QString Returned(TAnnouncementTime now, int64_t mismatchTicks, const QLocale& locale);

  private:
    QString latest;                        // the last verdict seen
    QString spoken;                        // the last verdict told
    std::optional<TAnnouncementTime> told; // when a change was last told
    struct TAway {
        QString verdict;
        int64_t mismatchTicks;
        THealthTime since;
    };
    std::optional<TAway> away;
};
