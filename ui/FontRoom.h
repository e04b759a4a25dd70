// SPDX-License-Identifier: MIT
// Room for the window's texts at the desktop's font: the controls keep their designed sizes
// (laid out for a 12-pixel message font) and grow just enough where a larger font needs more.
#pragma once

#include <QSize>
#include <QStringList>

class QFont;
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

// Grows the position labels and their panel, the title and the status bar where their fonts need
// it; at a font no larger than the design's every size stays as it is.
void MakeRoomForFont(TMainForm& form);
