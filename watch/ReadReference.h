// SPDX-License-Identifier: MIT
// --baseline's file, read before anything else happens, and the other files named on the command
// line, checked before anything opens them.
#pragma once

#include "Journal.h"
#include "monitor/BaselineReader.h"

#include <string>

// `fileName`, checked before the watcher or the library opens it: EX_OK, or, told in the journal
// as "Cannot read <what> …", EX_NOINPUT when it is not a regular file. `error` gets the told text.
int CheckInput(const char* what, const std::string& fileName, TJournal& journal,
               QString* error = nullptr);

// --sim's bus file, checked as CheckInput checks it before the library opens it; EX_OK for none.
int CheckBusFile(const std::string& fileName, TJournal& journal, QString* error = nullptr);

// Reads `fileName` into `saved`: EX_OK, or, told in the journal, EX_NOINPUT when it cannot be
// read or is not a regular file and EX_DATAERR when it is not in the saved format. `error` gets
// the told text.
int ReadReference(const std::string& fileName, TJournal& journal, TSavedBaseline& saved,
                  QString* error = nullptr);
