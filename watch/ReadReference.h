// SPDX-License-Identifier: MIT
// --baseline's file, read before anything else happens.
#pragma once

#include "Journal.h"
#include "monitor/BaselineReader.h"

#include <string>

// Reads `fileName` into `saved`: EX_OK, or, told in the journal, EX_NOINPUT when it cannot be
// read and EX_DATAERR when it is not in the saved format. `error` gets the told text.
int ReadReference(const std::string& fileName, TJournal& journal, TSavedBaseline& saved,
                  QString* error = nullptr);
