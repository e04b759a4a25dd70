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

// Every text the three position labels can show, in two shares: at start the first is measured on
// another thread (TPositionRoomAhead) while the window is made, the second by the window itself
// once its controls are made, so that both threads finish at about the same time.
QStringList PositionTextsAhead();   // the bus texts from "Bus: 30" on
QStringList PositionTextsInPlace(); // the others

// The size of each position label at `font`: the designed size, or as wide and as tall as the
// widest text that any of the three can show needs.
QSize PositionRoom(const QFont& font);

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
