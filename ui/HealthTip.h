// SPDX-License-Identifier: MIT
// The Health label tells, on hover, what changed and since when; Ctrl+C copies the same text.
#pragma once

#include <QString>

class TMainForm;

// What changed and since when, as the tooltip shows it now; empty before the first tick.
QString CurrentHealthReport();

// Hooks the tooltip into the window's Health label and the copy shortcut into the window.
void InstallHealthTip(TMainForm& form);
