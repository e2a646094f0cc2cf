/*
 * Chooses the pointer icon for each app cursor code and turns the two hand drawings into one-bit
 * cursor data. cursor_icon checks the hidden pointer first, then the clickable override, and only
 * then maps the code. cursor_bits reads the 16 x 16 characters in row order and packs pixel (x, y)
 * into bit y * 16 + x of both arrays, most significant bit first.
 */
#include "cursor_icons.hpp"

namespace tessarin {
namespace {

// Fingers spread, palm facing the screen.
constexpr CursorBitmap open_hand = {
    .rows = {{
        "       XX       ",
        "   XX X..XXX    ",
        "  X..XX..X..X   ",
        "  X..XX..X..X X ",
        "   X..X..X..XX.X",
        "   X..X..X..X..X",
        " XX X.......X..X",
        "X..XX..........X",
        "X...X.........X ",
        " X............X ",
        "  X...........X ",
        "  X..........X  ",
        "   X.........X  ",
        "    X.......X   ",
        "     X......X   ",
        "     XXXXXXXX   ",
    }},
    .hot_x = 8,
    .hot_y = 8,
};

// Fingers curled over the palm, as when holding.
constexpr CursorBitmap closed_hand = {
    .rows = {{
        "                ",
        "                ",
        "                ",
        "    XX XX XX    ",
        "   X..X..X..XX  ",
        "   X..X..X..X.X ",
        "    X.........X ",
        "   XX.........X ",
        "  X...........X ",
        "  X..........X  ",
        "   X.........X  ",
        "   X........X   ",
        "    X.......X   ",
        "     X......X   ",
        "     XXXXXXXX   ",
        "                ",
    }},
    .hot_x = 8,
    .hot_y = 8,
};

}  // namespace

// None is tested before over_clickable, so a hidden pointer never turns into the pointing hand.
CursorIcon cursor_icon(Cursor cursor, bool over_clickable) {
  if (cursor == Cursor::None) return CursorIcon::Arrow;
  if (over_clickable) return CursorIcon::PointingHand;
  switch (cursor) {
    case Cursor::Crosshair: return CursorIcon::Crosshair;
    case Cursor::Grab: return CursorIcon::OpenHand;
    case Cursor::Grabbing: return CursorIcon::ClosedHand;
    case Cursor::Move: return CursorIcon::Move;
    case Cursor::NotAllowed: return CursorIcon::NotAllowed;
    case Cursor::Pointer: return CursorIcon::PointingHand;
    case Cursor::Text: return CursorIcon::TextBeam;
    case Cursor::Default:
    case Cursor::None: return CursorIcon::Arrow;
  }
  // Reached only for a value outside the listed enumerators.
  return CursorIcon::Arrow;
}

// Returns a reference to a namespace-scope constant, valid for the whole program.
const CursorBitmap& hand_bitmap(bool closed) { return closed ? closed_hand : open_hand; }

CursorBits cursor_bits(const CursorBitmap& bitmap) {
  CursorBits bits;
  for (int y = 0; y < CursorBitmap::kSize; ++y) {
    for (int x = 0; x < CursorBitmap::kSize; ++x) {
      const char c = bitmap.rows[y][x];
      const int index = y * CursorBitmap::kSize + x;
      // Example: pixel (3, 1) has index 19, so it goes to byte 2 with bit 0x80 >> 3 = 0x10.
      const auto bit = static_cast<std::uint8_t>(0x80u >> (index % 8));
      // 'X' sets both data and mask (black), '.' only mask (white); a space or any other character
      // leaves both clear, which is transparent.
      if (c == 'X') bits.data[index / 8] |= bit;
      if (c == 'X' || c == '.') bits.mask[index / 8] |= bit;
    }
  }
  return bits;
}

}  // namespace tessarin
