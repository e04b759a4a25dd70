// SPDX-License-Identifier: MIT
#include "TextfilePublisher.h"

#include "MetricsText.h"

#include <syslog.h>

// Renders the state on each call, but writes the text only when it changed, when the last good
// write is too old or while writes fail. The count of failed writes goes into the rendering
// itself, so Publish keeps it up to date before the next attempt.
TTextfilePublisher::TTextfilePublisher(const std::string& path, TJournal& journal)
    : writer(path), journal(journal) {}

void TTextfilePublisher::Publish(const TWatchState& state, TSteadyTime now) {
    const std::string text = MetricsText(state, writeErrors, journal.Dropped());
    // A failed write leaves `written` and `writtenAt` as they were, so `failing` has to be tested
    // too, or a text equal to the last good one could skip the retry.
    if (everWritten && failing.empty() && text == written && now - writtenAt < RefreshInterval)
        return;
    const QString name = OneLine(writer.Path());
    if (std::string why = writer.Write(text); !why.empty()) {
        ++writeErrors;
        // Said once when the writes start failing and again when the reason changes, not at each
        // retry.
        if (why != failing)
            journal.Write(LOG_ERR, QStringLiteral("Cannot write the metrics file ") + name +
                                       QStringLiteral(": ") + OneLine(why) +
                                       QStringLiteral("; trying again each second."));
        failing = std::move(why);
        return;
    }
    if (!failing.empty())
        journal.Write(LOG_INFO, QStringLiteral("The metrics file ") + name +
                                    QStringLiteral(" is written again, after ") +
                                    QString::number(writeErrors) +
                                    QStringLiteral(" failed writes in all."));
    failing.clear();
    written = text;
    writtenAt = now;
    everWritten = true;
}
