// SPDX-License-Identifier: MIT
// Reading a baseline file back: the exact text that Save writes (BaselineText.h), and nothing else.
#pragma once

#include "pci/ConfigSpace.h"

#include <stdexcept>
#include <string>
#include <string_view>

// What a baseline file says: the watched bits and their values. A bit that is not watched reads
// 0 in `baseline`.
struct TSavedBaseline {
    TConfigSnapshot baseline{};
    TConfigSnapshot watchMask{};
};

// The file is not in the saved format: "<name>: line <n>: <what is wrong>".
class EBaselineFormat : public std::runtime_error {
  public:
    EBaselineFormat(const std::string& fileName, unsigned line, const std::string& reason)
        : std::runtime_error(fileName + ": line " + std::to_string(line) + ": " + reason) {}
};

// The file cannot be read at all: "<name>: <why>".
class EBaselineUnreadable : public std::runtime_error {
  public:
    EBaselineUnreadable(const std::string& fileName, const std::string& reason)
        : std::runtime_error(fileName + ": " + reason) {}
};

// Parses `text`, the contents of the file `fileName` (named in the errors). Raises
// EBaselineFormat at the first line that is not 32 characters of X, 0 or 1 followed by CR LF,
// or when there are not exactly 64 such lines.
TSavedBaseline ParseBaselineText(std::string_view text, const std::string& fileName);

// Reads and parses the regular file `fileName`. Raises EBaselineUnreadable when it cannot be
// opened or read or is not a regular file, EBaselineFormat as ParseBaselineText.
TSavedBaseline ReadBaselineFile(const std::string& fileName);
