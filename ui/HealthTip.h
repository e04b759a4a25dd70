// SPDX-License-Identifier: MIT
// The Health label tells, on hover, what changed and since when; Ctrl+C copies the same text.
#pragma once

class TMainForm;

// Hooks the tooltip into the window's Health label and the copy shortcut into the window.
void InstallHealthTip(TMainForm& form);
