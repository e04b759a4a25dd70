// SPDX-License-Identifier: MIT
// Hooks for tests: the error box as the user sees it.
#pragma once

class QMessageBox;

// The error box on screen, or nullptr once the user has closed it.
QMessageBox* OpenErrorBox();

// How many error boxes have been opened in this process.
int ErrorBoxesOpened();
