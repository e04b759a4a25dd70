// SPDX-License-Identifier: MIT
// The Baseline label's colours for a flash level: from the contrast of the button face at 256
// back to the face itself at 0.
#pragma once

#include <QColor>

#include <cstdint>

constexpr int32_t FullFlash = 256;

struct TFlashColours {
    QColor background;
    QColor text; // the background with every channel inverted
};

// Each channel: round(contrast * L/256 + face * (1 - L/256)), ties to even, where the contrast
// channel is 0 on a light face channel (>= 128) and 255 on a dark one. `level` is 0..256.
TFlashColours FlashColours(const QColor& face, int32_t level);
