// SPDX-License-Identifier: MIT
// What a mismatch means, in words, when it matches a pattern an engineer knows: the board
// stopped answering, its link retrained, it detected an error, its power state changed, it looks
// reset, its interrupts were set up anew.
#pragma once

#include "pci/RegisterLayout.h"

#include <QStringList>

// Every cause that the watched differences between `baseline` and `read` show, in that order
// ("the link retrained (8 GT/s x8 → 2.5 GT/s x1)"); empty when none does. `layout` is the
// baseline's.
QStringList ChangeCauses(const TConfigLayout& layout, const TConfigSnapshot& baseline,
                         const TConfigSnapshot& read, const TConfigSnapshot& watchMask);
