// SPDX-License-Identifier: MIT
// What the window's frame needs from the program: its icon and its smallest size.
#pragma once

#include <QIcon>
#include <QSize>

class TMainForm;

// The program's icon, the same picture as the menu entry's (built into the program).
QIcon MorvaneIcon();

// The smallest window at which no two controls overlap and the title, the position labels, the
// group titles and the health label's texts are not cut off.
QSize SmallestWindowSize(const TMainForm& form);
