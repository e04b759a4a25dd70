// SPDX-License-Identifier: MIT
// The application's default exception handling: an escaping exception becomes a modal error box.
#pragma once

#include <QString>

#include <exception>
#include <utility>

// The box's title: the program file's name up to the first ".", all but its first character in
// lower case ("/usr/bin/MORVANE.bin" gives "Morvane").
QString ErrorBoxTitle(const QString& programPath);

// The box's text: the message, with "." appended when it is not empty and its last character's
// code is above that of ".".
QString ErrorBoxText(const QString& message);

// Opens the error box for `message` from a queued call, so that the caller (a timer tick, say)
// returns at once and every timer keeps ticking while the box is open. While one box is open,
// further errors open no second box.
void ShowErrorBox(const QString& message);

void HandleException(const std::exception& E);
void HandleUnknownException();

// Runs a handler the way the application runs timer and click handlers: whatever it throws stops
// here and is shown in the error box; nothing unwinds through Qt.
template <class Handler> void RunGuarded(Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& E) {
        HandleException(E);
    } catch (...) {
        HandleUnknownException();
    }
}
