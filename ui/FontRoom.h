// SPDX-License-Identifier: MIT
// Room for the window's texts at the desktop's font: the controls keep their designed sizes
// (laid out for a 12-pixel message font) and grow just enough where a larger font needs more.
#pragma once

#include <QSize>
#include <QStringList>

class QFont;
class QStatusBar;
class TMainForm;

// The designed sizes.
constexpr QSize PositionLabelSize(80, 16); // and the panel that holds the three is as wide
constexpr int TitleHeight = 33;
constexpr int StatusBarHeight = 19;

// The smallest box that holds each of `texts` on one line in `font`, centred, and `designed`.
QSize RoomForTexts(const QFont& font, const QStringList& texts, QSize designed);

// The status bar's longest texts: what the scan and the report commands write there, with the
// widest bus count and the fault a simulated bus raises. An "Error Halt: " text that names a file
// can be longer still: the bar's tooltip shows it whole.
QStringList LongestStatusTexts();

// The part of a status bar's width that its message does not get: 6 pixels in from the left,
// and 12 before the right edge or the size grip (shown or not yet), whichever is wider.
int StatusMessageMargins(const QStatusBar& bar);

// Grows the position labels and their panel, the title and the status bar where their fonts need
// it, and widens the window for the status bar's longest texts (up to the screen's width); at a
// font no larger than the design's every size stays as it is.
void MakeRoomForFont(TMainForm& form);
