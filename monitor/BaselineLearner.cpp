// SPDX-License-Identifier: MIT
// Every 100 ms while its timer runs: drop from the comparison every watched bit that has changed
// by itself, flash the Baseline label on each change and count how long the board has been steady.
#include "DeviceState.h"
#include "DropChangedBits.h"
#include "FlashColours.h"
#include "SavedText.h"
#include "SteadyText.h"
#include "platform/ButtonFace.h"
#include "ui/MainUnit.h"

#include <QLabel>

#include <algorithm>
#include <limits>

namespace {

constexpr int32_t FadeStep = 4;

} // namespace

void TMainForm::BaselineScanTimerTimer() {
    if (!BaselineScanTimer->isActive())
        return;
    const int32_t start = FlashLevel;
    TConfigSnapshot snapshot;
    ReadConfigSpace(ScanAddress, snapshot);

    if (DropChangedBits(Baseline, snapshot, WatchMask)) {
        SteadyTicks = 0;
        FlashLevel = FullFlash;
        BaselineLabel->setText(QStringLiteral("Changed!"));
    } else {
        if (FlashLevel > 0)
            FlashLevel = std::max(0, FlashLevel - FadeStep);
        // The learner finishes on the tick whose count would pass the largest 32-bit value, about
        // 6.8 years of steady ticks. The count stays at that largest value rather than wrapping:
        // it never reads as negative, and a restarted timer finishes again on its next steady tick,
        // as a wrapped (negative) count would have.
        if (SteadyTicks == std::numeric_limits<int32_t>::max()) {
            BaselineScanTimer->stop();
            if (BaselineLabel->text() != SavedText)
                BaselineLabel->setText(QStringLiteral("Done."));
        } else {
            ++SteadyTicks;
            if (BaselineLabel->text() != SavedText)
                BaselineLabel->setText(SteadyText(SteadyTicks, DecimalSeparator));
        }
    }

    if (FlashLevel != start) {
        const TFlashColours colours = FlashColours(ButtonFaceColor(), FlashLevel);
        SetLabelColours(BaselineLabel, colours.background, colours.text);
    }
}
