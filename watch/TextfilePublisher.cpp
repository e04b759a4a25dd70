// SPDX-License-Identifier: MIT
#include "TextfilePublisher.h"

#include "MetricsText.h"
#include "WriteTextfile.h"

#include <cstring>
#include <syslog.h>
#include <utility>

// Turns the state into text at each Publish and writes it only when the file would otherwise be
// wrong or too old. The errno kept in failing ties the calls together: while it is not 0 each call
// tries again, and it decides what the journal is told.
TTextfilePublisher::TTextfilePublisher(std::string path, TJournal& journal)
    : path(std::move(path)), journal(journal) {}

void TTextfilePublisher::Publish(const TWatchState& state, TSteadyTime now) {
    const std::string text = MetricsText(state, writeErrors);
    // Unchanged text is skipped 9 s after the last good write and written again at 10 s.
    if (everWritten && failing == 0 && text == written && now - writtenAt < RefreshInterval)
        return;
    const QString name = QString::fromStdString(path);
    if (const int error = WriteTextfile(path, text); error != 0) {
        ++writeErrors;
        // Said once when the writes start failing and again when the reason changes, not at each
        // retry.
        if (error != failing)
            journal.Write(LOG_ERR, QStringLiteral("Cannot write the metrics file ") + name +
                                       QStringLiteral(": ") +
                                       QString::fromLocal8Bit(std::strerror(error)) +
                                       QStringLiteral("; trying again each second."));
        failing = error;
        // Returning here keeps written and writtenAt describing the last write that succeeded.
        return;
    }
    if (failing != 0)
        journal.Write(LOG_INFO, QStringLiteral("The metrics file ") + name +
                                    QStringLiteral(" is written again, after ") +
                                    QString::number(writeErrors) +
                                    QStringLiteral(" failed writes in all."));
    failing = 0;
    written = text;
    writtenAt = now;
    everWritten = true;
}
