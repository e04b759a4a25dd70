// SPDX-License-Identifier: MIT
// The learner's steady time as the Baseline label shows it.
#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

// "Steady " + ticks / 10 with one decimal + "s…"; ticks are tenths of a second. `separator` is
// the user's decimal separator; there are no thousands separators. `ticks` is not negative.
QString SteadyText(int32_t ticks, QChar separator);
