// SPDX-License-Identifier: MIT
#include "SteadyText.h"

QString SteadyText(int32_t ticks, QChar separator) {
    // Whole and tenth digits in integers: no floating-point rounding, no locale grouping.
    return QStringLiteral("Steady ") + QString::number(ticks / 10) + separator +
           QString::number(ticks % 10) + QStringLiteral("s…");
}
