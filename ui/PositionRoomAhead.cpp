// SPDX-License-Identifier: MIT
#include "PositionRoomAhead.h"

#include "FontRoom.h"

#include <system_error>

namespace {

TPositionRoomAhead* Current = nullptr; // the one measurement under way, for Take

} // namespace

TPositionRoomAhead::TPositionRoomAhead(const QFont& font) : font(font) {
    try {
        // Qt lays text out in any thread; each has its own font cache.
        room = std::async(std::launch::async, [font] {
            return RoomForTexts(font, PositionTextsAhead(), PositionLabelSize);
        });
        Current = this;
    } catch (const std::system_error&) {
        // No thread: the labels are measured in place.
    }
}

TPositionRoomAhead::~TPositionRoomAhead() {
    if (Current == this)
        Current = nullptr;
    if (room.valid())
        room.wait();
}

std::optional<QSize> TPositionRoomAhead::Take(const QFont& font) {
    if (!Current || !Current->room.valid() || Current->font != font)
        return std::nullopt;
    return Current->room.get();
}
