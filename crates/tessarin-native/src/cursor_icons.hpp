// Pointer icons of the windowed run: which icon each `Cursor` code shows, and the open and closed
// hands, which the window toolkit does not have, as small two-colour bitmaps of our own.
// Plain data, no window system; the runner turns them into toolkit cursors.
#pragma once

#include <array>
#include <cstdint>

#include "engine.hpp"

namespace tessarin {

enum class CursorIcon : std::uint8_t {
  Arrow,
  Crosshair,
  OpenHand,
  ClosedHand,
  Move,
  NotAllowed,
  PointingHand,
  TextBeam,
};

// The icon for the app's code; over a clickable overlay region the pointing hand, unless the
// pointer is hidden (`None` shows the arrow as its icon while hidden).
CursorIcon cursor_icon(Cursor cursor, bool over_clickable);

// A 16 x 16 cursor: 'X' black, '.' white, ' ' transparent; the hot spot is the point that clicks.
struct CursorBitmap {
  static constexpr int kSize = 16;
  std::array<const char*, kSize> rows;
  int hot_x = 0;
  int hot_y = 0;
};

// The open hand (`Grab`) and the closed hand (`Grabbing`).
const CursorBitmap& hand_bitmap(bool closed);

// The bitmap as the toolkit's monochrome cursor bits, one bit a pixel, most significant first:
// data 1 = black, mask 1 = drawn.
struct CursorBits {
  std::array<std::uint8_t, CursorBitmap::kSize * CursorBitmap::kSize / 8> data{};
  std::array<std::uint8_t, CursorBitmap::kSize * CursorBitmap::kSize / 8> mask{};
};
CursorBits cursor_bits(const CursorBitmap& bitmap);

}  // namespace tessarin
