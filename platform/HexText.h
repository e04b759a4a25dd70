// SPDX-License-Identifier: MIT
// Hex numbers as the window and the file name show them (the platform's IntToHex).
#pragma once

#include <QString>

#include <cstdint>

// Uppercase digits, zero-padded to `minDigits`, longer when the value needs more.
inline QString IntToHex(uint32_t value, int minDigits) {
    return QString::number(value, 16).toUpper().rightJustified(minDigits, QLatin1Char('0'));
}
