// SPDX-License-Identifier: MIT
#include "ReadReference.h"

#include <sysexits.h>
#include <syslog.h>

int ReadReference(const std::string& fileName, TJournal& journal, TSavedBaseline& saved,
                  QString* error) {
    QString told;
    int status = EX_OK;
    try {
        saved = ReadBaselineFile(fileName);
        return EX_OK;
    } catch (const EBaselineUnreadable& E) {
        told = QStringLiteral("Cannot read the baseline file ") + QString::fromLocal8Bit(E.what());
        status = EX_NOINPUT;
    } catch (const EBaselineFormat& E) {
        told = QStringLiteral("Not a baseline file as Save writes it: ") +
               QString::fromLocal8Bit(E.what());
        status = EX_DATAERR;
    }
    journal.Write(LOG_ERR, told);
    if (error != nullptr)
        *error = told;
    return status;
}
