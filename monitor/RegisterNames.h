// SPDX-License-Identifier: MIT
// The registers of a type-0 (ordinary function) configuration header, by dword.
#pragma once

#include <QString>

// The register names of the dword at byte `offset` (a multiple of 4): the standard type-0 header
// names for 00h-3Ch, "device-specific" from 40h on.
QString RegisterName(unsigned offset);
