// SPDX-License-Identifier: MIT
#include "VerdictAnnouncements.h"

#include <QDateTime>

QString TVerdictAnnouncements::Verdict(const QString& verdict, TAnnouncementTime now, bool active,
                                       const QString& program) {
    latest = verdict;
    if (verdict == spoken)
        return {};
    // The first verdict tells the state and opens no interval; a change within one waits for
    // a later tick, when the latest state is told if it still differs.
    const bool first = spoken.isEmpty();
    if (!first && told && now - *told < Interval)
        return {};
    spoken = verdict;
    if (!first)
        told = now;
    // Orca speaks a notification of a window that is not the active one too (as it does the
    // desktop's own): without the program's name it would be "notification Mismatch!" from
    // nowhere. Telling it there rather than keeping quiet lets a mismatch reach a user who
    // watches the board while working elsewhere; the interval keeps a flapping bus from drowning
    // what they do.
    return active || program.isEmpty() ? verdict : program + QStringLiteral(": ") + verdict;
}

void TVerdictAnnouncements::Left(int64_t mismatchTicks, THealthTime lastRead) {
    if (!away)
        away = TAway{latest, mismatchTicks, lastRead};
}

QString TVerdictAnnouncements::Returned(TAnnouncementTime now, int64_t mismatchTicks,
                                        const QLocale& locale) {
    if (!away)
        return {};
    const TAway left = *away;
    away.reset();
    const int64_t mismatched = mismatchTicks - left.mismatchTicks;
    if (latest.isEmpty() || (latest == left.verdict && mismatched == 0))
        return {};
    spoken = latest;
    told = now;
    if (mismatched == 0)
        return latest;
    QString summary = latest + QStringLiteral(", ") + QString::number(mismatched) +
                      (mismatched == 1 ? QStringLiteral(" mismatched tick")
                                       : QStringLiteral(" mismatched ticks"));
    if (left.since != NotYet) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(left.since.time_since_epoch())
                .count();
        summary += QStringLiteral(" since ") +
                   locale.toString(QDateTime::fromMSecsSinceEpoch(ms).time(), QLocale::ShortFormat);
    }
    return summary;
}
