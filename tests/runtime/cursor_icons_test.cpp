// Pointer icons: the code-to-icon table and the two hand bitmaps of our own.
#include <gtest/gtest.h>

#include <cstring>

#include "cursor_icons.hpp"

namespace tessarin {
namespace {

TEST(CursorIcons, EachCodeShowsItsIconAndClickableRegionsThePointingHand) {
  struct Case {
    Cursor cursor;
    CursorIcon alone, over_clickable;
  };
  const Case cases[] = {
      {Cursor::Crosshair, CursorIcon::Crosshair, CursorIcon::PointingHand},
      {Cursor::Default, CursorIcon::Arrow, CursorIcon::PointingHand},
      {Cursor::Grab, CursorIcon::OpenHand, CursorIcon::PointingHand},
      {Cursor::Grabbing, CursorIcon::ClosedHand, CursorIcon::PointingHand},
      {Cursor::Move, CursorIcon::Move, CursorIcon::PointingHand},
      {Cursor::None, CursorIcon::Arrow, CursorIcon::Arrow},  // stays hidden
      {Cursor::NotAllowed, CursorIcon::NotAllowed, CursorIcon::PointingHand},
      {Cursor::Pointer, CursorIcon::PointingHand, CursorIcon::PointingHand},
      {Cursor::Text, CursorIcon::TextBeam, CursorIcon::PointingHand},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cursor_icon(c.cursor, false), c.alone) << static_cast<int>(c.cursor);
    EXPECT_EQ(cursor_icon(c.cursor, true), c.over_clickable) << static_cast<int>(c.cursor);
  }
}

// Each hand is a closed black outline around white: no white pixel touches a transparent one or
// the edge, and the hot spot is drawn.
TEST(CursorIcons, HandsAreClosedOutlinesAndDiffer) {
  for (bool closed : {false, true}) {
    const CursorBitmap& b = hand_bitmap(closed);
    constexpr int n = CursorBitmap::kSize;
    auto at = [&](int x, int y) { return x < 0 || y < 0 || x >= n || y >= n ? ' ' : b.rows[y][x]; };
    int white = 0;
    for (int y = 0; y < n; ++y) {
      ASSERT_EQ(std::strlen(b.rows[y]), static_cast<std::size_t>(n)) << "row " << y;
      for (int x = 0; x < n; ++x) {
        ASSERT_NE(std::strchr("X. ", at(x, y)), nullptr);
        if (at(x, y) != '.') continue;
        ++white;
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          EXPECT_NE(at(x + dx, y + dy), ' ') << (closed ? "closed" : "open") << " hand at " << x << "," << y;
        }
      }
    }
    EXPECT_GT(white, 40);
    EXPECT_NE(at(b.hot_x, b.hot_y), ' ');
    const CursorBits bits = cursor_bits(b);
    // The top-left pixel of the open hand's first black pixel: row 0, column 7.
    if (!closed) {
      EXPECT_EQ(bits.data[0], 0x01);
      EXPECT_EQ(bits.mask[0], 0x01);
      EXPECT_EQ(bits.data[1], 0x80);
    }
  }
  EXPECT_NE(cursor_bits(hand_bitmap(false)).mask, cursor_bits(hand_bitmap(true)).mask);
}

}  // namespace
}  // namespace tessarin
