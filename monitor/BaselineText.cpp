// SPDX-License-Identifier: MIT
#include "BaselineText.h"

std::string BaselineText(const TConfigSnapshot& baseline, const TConfigSnapshot& watchMask) {
    std::string text;
    text.reserve(baseline.size() * 34);
    for (unsigned i = 0; i < baseline.size(); ++i) {
        for (unsigned bit = 0; bit < 32; ++bit) {
            const uint32_t mask = uint32_t(1) << bit;
            // The mask decides first, so an unwatched bit's value is lost: baseline 5 under mask 6
            // starts the line with X01, then X to the end.
            if ((watchMask[i] & mask) == 0)
                text += 'X';
            else
                text += (baseline[i] & mask) != 0 ? '1' : '0';
        }
        text += "\r\n";
    }
    return text;
}
