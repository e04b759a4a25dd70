// SPDX-License-Identifier: MIT
#include "DropChangedBits.h"

bool DropChangedBits(const TConfigSnapshot& baseline, const TConfigSnapshot& snapshot,
                     TConfigSnapshot& watchMask) {
    bool changed = false;
    for (unsigned i = 0; i < snapshot.size(); ++i) {
        const uint32_t differing = (baseline[i] ^ snapshot[i]) & watchMask[i];
        if (differing != 0) {
            // A dropped bit no longer counts in later calls: baseline 5, snapshot 6 and mask 6
            // give differing 2 and leave mask 4.
            watchMask[i] &= ~differing;
            changed = true;
        }
    }
    return changed;
}
