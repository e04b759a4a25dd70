// SPDX-License-Identifier: MIT
#include "ReadReference.h"

#include "CheckedFile.h"

#include <sysexits.h>
#include <syslog.h>

namespace {

// Checks files named on the command line and turns each failure into a sysexits status, with one
// text for both the journal and the caller's optional `error`. ReadReference first runs the same
// regular-file check as the others, so ReadBaselineFile is not called on a name that fails it.
// What the reader then throws is split in two: unreadable gives EX_NOINPUT, malformed gives
// EX_DATAERR.
int Tell(int status, const QString& told, TJournal& journal, QString* error) {
    journal.Write(LOG_ERR, told);
    if (error != nullptr)
        *error = told;
    return status;
}

} // namespace

int CheckInput(const char* what, const std::string& fileName, TJournal& journal, QString* error) {
    const std::string why = NotARegularFile(fileName);
    if (why.empty())
        return EX_OK;
    return Tell(EX_NOINPUT,
                QStringLiteral("Cannot read ") + QLatin1String(what) + QLatin1Char(' ') +
                    OneLine(fileName) + QStringLiteral(": ") + OneLine(why),
                journal, error);
}

int CheckBusFile(const std::string& fileName, TJournal& journal, QString* error) {
    return fileName.empty() ? EX_OK : CheckInput("the bus file", fileName, journal, error);
}

int ReadReference(const std::string& fileName, TJournal& journal, TSavedBaseline& saved,
                  QString* error) {
    if (const int status = CheckInput("the baseline file", fileName, journal, error);
        status != EX_OK)
        return status;
    try {
        // Assigned only once the reader has returned, so when it throws, `saved` still holds what
        // the caller had in it.
        saved = ReadBaselineFile(fileName);
        return EX_OK;
    } catch (const EBaselineUnreadable& E) {
        return Tell(EX_NOINPUT,
                    QStringLiteral("Cannot read the baseline file ") + OneLine(E.what()), journal,
                    error);
    } catch (const EBaselineFormat& E) {
        return Tell(EX_DATAERR,
                    QStringLiteral("Not a baseline file as Save writes it: ") + OneLine(E.what()),
                    journal, error);
    }
}
