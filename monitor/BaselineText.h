// SPDX-License-Identifier: MIT
// The baseline file's text: one line per configuration dword, one character per bit.
#pragma once

#include "pci/ConfigSpace.h"

#include <string>

// 64 lines of 32 characters, each followed by CR LF. Character k of line i is bit k of dword i,
// least significant first: "X" where the bit is not watched, else the bit's value in `baseline`.
std::string BaselineText(const TConfigSnapshot& baseline, const TConfigSnapshot& watchMask);
