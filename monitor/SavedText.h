// SPDX-License-Identifier: MIT
// The Baseline label's text after a save; the learner's steady ticks leave it standing.
#pragma once

#include <QString>

inline const QString SavedText = QStringLiteral("Saved.");
