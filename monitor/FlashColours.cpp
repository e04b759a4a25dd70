// SPDX-License-Identifier: MIT
#include "FlashColours.h"

namespace {

// (contrast * level + face * (256 - level)) / 256 is exact in integers: only the halfway case
// needs a decision, and it goes to the even neighbour.
int BlendChannel(int face, int32_t level) {
    const int contrast = face >= 128 ? 0 : 255;
    const int scaled = contrast * level + face * (FullFlash - level);
    int quotient = scaled / FullFlash;
    const int remainder = scaled % FullFlash;
    if (remainder > FullFlash / 2 || (remainder == FullFlash / 2 && quotient % 2 != 0))
        ++quotient;
    return quotient;
}

} // namespace

TFlashColours FlashColours(const QColor& face, int32_t level) {
    const QColor background(BlendChannel(face.red(), level), BlendChannel(face.green(), level),
                            BlendChannel(face.blue(), level));
    const QColor text(255 - background.red(), 255 - background.green(), 255 - background.blue());
    return {background, text};
}
