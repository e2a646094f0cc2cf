/*
 * Tests the label styles by painting each onto a 3 px per mm card with fixed text and a Mulberry32
 * generator, then checking how many random draws each took, where it left holes or bare shell, and
 * the geometry of the chrome grille and silver brush lines. paint sets up the canvas as the canvas
 * tests do, and alpha_mm reads coverage at a point given in centred millimetres.
 */
#include <gtest/gtest.h>

#include <set>

#include "label_fixtures.hpp"
#include "utils/label_styles.hpp"

namespace portfolio {
namespace {

using testing::alpha_at;

constexpr float ppmm = 3;

// The canvas is a local, so it is destroyed, flushing its drawing, before p is returned.
Pixmap paint(const LabelFonts& fonts, LabelStyle style, Mulberry32& rng) {
  Pixmap p = Pixmap::transparent(static_cast<std::uint32_t>(88 * ppmm),
                                 static_cast<std::uint32_t>(50 * ppmm));
  LabelCanvas canvas(fonts, p);
  canvas.transform = {.sx = ppmm, .sy = ppmm, .tx = 44 * ppmm, .ty = 25 * ppmm};
  canvas.px_per_mm = ppmm;
  const LabelText text{.display_url = "kestrel-market.example",
                       .client = "City of Norrvik",
                       .name = "Kestrel Night Market",
                       .side = "A",
                       .handwriting = 3,
                       .minutes = 90};
  style(canvas, rng, text);
  return p;
}

// (-43, 24) mm maps to pixel (3, 147), near the bottom-left corner.
std::uint32_t alpha_mm(const Pixmap& p, float x, float y) {
  return alpha_at(p, static_cast<std::uint32_t>((x + 44) * ppmm),
                  static_cast<std::uint32_t>((y + 25) * ppmm));
}

TEST(LabelStyles, EachStyleTakesItsOwnNumberOfDraws) {
  const LabelFonts fonts = testing::small_label_fonts();
  const int draws[6] = {1, 4, 2, 1, 1, 1};  // chrome, ferric, silver, metal, plain, white
  for (std::size_t s = 0; s < label_styles.size(); ++s) {
    // The same seed stepped by the expected count; equal states afterwards mean the style drew
    // exactly that many numbers.
    Mulberry32 rng{.state = 1234};
    Mulberry32 want{.state = 1234};
    for (int i = 0; i < draws[s]; ++i) want.next_u32();
    paint(fonts, label_styles[s], rng);
    EXPECT_EQ(rng.state, want.state) << "style " << s;
  }
}

TEST(LabelStyles, ChromeGrilleAndSilverBrushHaveTheirCounts) {
  const auto dots = label_chrome_dots();
  // 47 columns by 19 rows gives 893 dots, each of radius 0.28 mm.
  EXPECT_EQ(dots.size(), 47u * 19u);
  std::set<float> rows, columns;
  for (const Circle& c : dots) {
    rows.insert(c.cy);
    columns.insert(c.cx);
    EXPECT_FLOAT_EQ(c.r, 0.28f);
  }
  EXPECT_EQ(rows.size(), 19u);
  EXPECT_EQ(columns.size(), 47u);
  // Every row lies above y = 13 mm.
  EXPECT_LT(*rows.rbegin(), 13.0f);
  const auto diagonals = label_silver_diagonals();
  ASSERT_EQ(diagonals.size(), 36u);
  EXPECT_EQ(diagonals.front()[0].x, -90.0f);
  EXPECT_EQ(diagonals.back()[1].x, 135.0f);
}

TEST(LabelStyles, CardsWithCutoutsAreOpaqueAroundTheirHoles) {
  const LabelFonts fonts = testing::small_label_fonts();
  for (std::size_t s : {0u, 1u, 2u, 3u}) {
    Mulberry32 rng;
    const Pixmap p = paint(fonts, label_styles[s], rng);
    // Both spindle holes and the window between them are clear, while a corner is opaque.
    EXPECT_EQ(alpha_mm(p, -21.3f, 1.6f), 0u) << "style " << s;
    EXPECT_EQ(alpha_mm(p, 21.3f, 1.6f), 0u) << "style " << s;
    EXPECT_EQ(alpha_mm(p, 0, 1.6f), 0u) << "style " << s;  // the window
    EXPECT_EQ(alpha_mm(p, -43, 24), 255u) << "style " << s;
  }
}

TEST(LabelStyles, PlainAndWhiteLeaveTheShellBare) {
  const LabelFonts fonts = testing::small_label_fonts();
  Mulberry32 rng;
  const Pixmap plain = paint(fonts, paint_label_plain, rng);
  EXPECT_EQ(alpha_mm(plain, -43, -24), 255u);  // the strip
  // From 11.5 mm below the top edge, (11 + 0.5) × 3 = 34 px, down to the bottom, every pixel is
  // transparent.
  for (std::uint32_t y = static_cast<std::uint32_t>((11 + 0.5f) * ppmm); y < plain.height; ++y) {
    for (std::uint32_t x = 0; x < plain.width; ++x) ASSERT_EQ(alpha_at(plain, x, y), 0u) << x << "," << y;
  }
  // The white style draws from the generator where plain left it.
  const Pixmap white = paint(fonts, paint_label_white, rng);
  EXPECT_EQ(alpha_mm(white, -21.3f, 1.6f), 0u);  // inside a ring
  EXPECT_EQ(alpha_mm(white, -43, 24), 0u);       // a corner
  EXPECT_EQ(alpha_mm(white, 0, 4), 0u);          // between the rings
  EXPECT_GT(alpha_mm(white, 0, 16), 0u);         // the printed line
  EXPECT_GT(alpha_mm(white, -21.3f, 1.6f - 9), 0u);  // a ring
}

TEST(LabelStyles, PickIndexStaysInItsList) {
  Mulberry32 rng;
  for (int i = 0; i < 1000; ++i) EXPECT_LT(pick_index(rng, 3), 3u);
  // An empty list yields 0 rather than failing.
  EXPECT_EQ(pick_index(rng, 0), 0u);
}

}  // namespace
}  // namespace portfolio
