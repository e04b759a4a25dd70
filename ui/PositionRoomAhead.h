// SPDX-License-Identifier: MIT
// The position labels' room, measured on another core while the window is made: every text the
// three labels can show is laid out once (about 300 texts), the largest part of making the window.
// This measures the share PositionTextsAhead (FontRoom.h).
#pragma once

#include <QFont>
#include <QSize>

#include <future>
#include <optional>

class TPositionRoomAhead {
  public:
    // Starts measuring the room of PositionTextsAhead for `font`; without a thread to spare,
    // MakeRoomForFont measures them.
    explicit TPositionRoomAhead(const QFont& font);
    ~TPositionRoomAhead(); // waits for the measurement
    TPositionRoomAhead(const TPositionRoomAhead&) = delete;
    TPositionRoomAhead& operator=(const TPositionRoomAhead&) = delete;

    // The room of PositionTextsAhead measured for `font`, waiting for it; none when nothing is
    // being measured for that font (the labels got another one), and none a second time.
    static std::optional<QSize> Take(const QFont& font);

  private:
    QFont font;
    std::future<QSize> room;
};
