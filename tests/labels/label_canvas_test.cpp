/*
 * Tests the drawing primitives behind the label cards: hex colour parsing, rectangle fills, text
 * measuring, fitting and alignment, glyph fallback between fonts, the cutouts through a card, and
 * full Unicode upper-casing. Each drawing test builds a Card, which sizes a transparent Pixmap and
 * points a LabelCanvas at it with a millimetre transform, draws, then calls done() before reading
 * pixels; ink_columns and alpha_at turn the result into positions and coverage. All of them use
 * the fixed font set from small_label_fonts, so results do not depend on installed fonts.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "label_fixtures.hpp"
#include "utils/label_canvas.hpp"
#include "utils/label_case.hpp"

namespace portfolio {
namespace {

using testing::alpha_at;

// A 88 x 50 mm card at `ppmm` pixels per millimetre, origin at its centre.
struct Card {
  // At the default 4 px per mm the pixmap is 352 × 200 and the transform maps (x, y) mm to (4x +
  // 176, 4y + 100) px.
  explicit Card(const LabelFonts& fonts, float ppmm = 4)
      : pixmap(Pixmap::transparent(static_cast<std::uint32_t>(88 * ppmm),
                                   static_cast<std::uint32_t>(50 * ppmm))),
        canvas(std::make_unique<LabelCanvas>(fonts, pixmap)) {
    canvas->transform = {.sx = ppmm, .sy = ppmm, .tx = 44 * ppmm, .ty = 25 * ppmm};
    canvas->px_per_mm = ppmm;
  }
  // Flushes the canvas so the pixels can be read.
  const Pixmap& done() {
    canvas.reset();
    return pixmap;
  }
  // Declared before canvas so the pixmap exists when the canvas is built on it and is still alive
  // when the canvas is destroyed.
  Pixmap pixmap;
  std::unique_ptr<LabelCanvas> canvas;
};

// Columns that hold any ink.
std::pair<int, int> ink_columns(const Pixmap& p) {
  // Both stay -1 when no pixel has ink; each column stops at its first inked pixel, since one is
  // enough to count it.
  int lo = -1, hi = -1;
  for (std::uint32_t x = 0; x < p.width; ++x) {
    for (std::uint32_t y = 0; y < p.height; ++y) {
      if (alpha_at(p, x, y) > 0) {
        if (lo < 0) lo = static_cast<int>(x);
        hi = static_cast<int>(x);
        break;
      }
    }
  }
  return {lo, hi};
}

TEST(ParseHexColor, ReadsBytesOverTwoHundredFiftyFive) {
  struct Case {
    const char* text;
    Rgba want;
  } cases[] = {
      {"#1d1d1f", {29 / 255.0f, 29 / 255.0f, 31 / 255.0f, 1}},
      {"#e8e8e8", {232 / 255.0f, 232 / 255.0f, 232 / 255.0f, 1}},
      {"##9a9a9a", {154 / 255.0f, 154 / 255.0f, 154 / 255.0f, 1}},
      {"b9b9bb", {185 / 255.0f, 185 / 255.0f, 187 / 255.0f, 1}},
      {"#zzzzzz", {0, 0, 0, 1}},
      {"", {0, 0, 0, 1}},
      {"#", {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    // Leading '#' characters are skipped however many there are, text that does not parse gives
    // black, and alpha is 1 in every case.
    const Rgba got = parse_hex_color(c.text);
    EXPECT_EQ(got.r, c.want.r) << c.text;
    EXPECT_EQ(got.g, c.want.g) << c.text;
    EXPECT_EQ(got.b, c.want.b) << c.text;
    EXPECT_EQ(got.a, 1.0f) << c.text;
  }
}

TEST(LabelCanvas, InvalidRectanglesDrawNothing) {
  const LabelFonts fonts = testing::small_label_fonts();
  Card card(fonts);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Negative width or height, NaN and infinity are all rejected, leaving every pixel zero.
  card.canvas->fill_rect(-10, -10, -1, 5);
  card.canvas->fill_rect(-10, -10, 5, -1);
  card.canvas->fill_rect(nan, 0, 5, 5);
  card.canvas->fill_rect(0, 0, inf, 5);
  const Pixmap& p = card.done();
  EXPECT_TRUE(std::all_of(p.pixels.begin(), p.pixels.end(), [](std::uint32_t v) { return v == 0; }));
}

TEST(LabelCanvas, RectangleCoversItsMillimetres) {
  const LabelFonts fonts = testing::small_label_fonts();
  Card card(fonts);  // 4 px per mm, origin at pixel (176, 100)
  card.canvas->fill = parse_hex_color("#ff0000");
  // 10 × 5 mm from the origin covers pixels x 176 to 215 and y 100 to 119; the checks hit the
  // first and last pixel and the first column outside on each side.
  card.canvas->fill_rect(0, 0, 10, 5);
  const Pixmap& p = card.done();
  EXPECT_EQ(p.pixels[100 * p.width + 176], 0xFFFF0000u);
  EXPECT_EQ(p.pixels[119 * p.width + 215], 0xFFFF0000u);
  EXPECT_EQ(alpha_at(p, 216, 100), 0u);
  EXPECT_EQ(alpha_at(p, 175, 100), 0u);
}

TEST(LabelCanvas, WideTextIsSqueezedToItsBoxAndShortTextKeepsItsWidth) {
  const LabelFonts fonts = testing::small_label_fonts();
  const std::string text = "Kestrel Night Market Annual Report";
  float natural = 0;
  std::pair<int, int> wide;
  {
    Card card(fonts);
    natural = card.canvas->text_width(0, text, 4);
    card.canvas->draw_text(0, text, TextAlign::left, false, -40, 0, 4, 0, 0);
    wide = ink_columns(card.done());
  }
  ASSERT_GT(natural, 40.0f);
  Card squeezed(fonts);
  // Fitting to a 30 mm box scales the run horizontally by 30 / natural, so the ink width shrinks
  // by that factor while the left anchor stays at -40 mm, pixel 16.
  squeezed.canvas->draw_text(0, text, TextAlign::left, true, -40, 0, 4, 30, 0);
  const auto narrow = ink_columns(squeezed.done());
  const float k = 30 / natural;
  const float want = static_cast<float>(wide.second - wide.first) * k;
  EXPECT_NEAR(static_cast<float>(narrow.second - narrow.first), want, 2.0f);
  EXPECT_NEAR(narrow.first, wide.first, 1);

  // Fitting never stretches: a short text with a wide box is the unfitted text, pixel for pixel.
  Card plain(fonts), fitted(fonts);
  plain.canvas->draw_text(0, "Ash", TextAlign::centre, false, 0, 0, 4, 0, 0);
  fitted.canvas->draw_text(0, "Ash", TextAlign::centre, true, 0, 0, 4, 80, 0);
  EXPECT_EQ(plain.done().pixels, fitted.done().pixels);
}

TEST(LabelCanvas, AlignmentPlacesTheRunAroundItsAnchor) {
  const LabelFonts fonts = testing::small_label_fonts();
  struct Case {
    TextAlign align;
    float x;
  } cases[] = {{TextAlign::left, -20}, {TextAlign::centre, 0}, {TextAlign::right, 20}};
  std::vector<std::pair<int, int>> inks;
  for (const Case& c : cases) {
    Card card(fonts);
    card.canvas->draw_text(0, "HOHOHO", c.align, false, c.x, 0, 5, 0, 0);
    inks.push_back(ink_columns(card.done()));
  }
  const int width = inks[0].second - inks[0].first;
  // Shifted by 20 mm (80 px) minus half and all of the run width.
  EXPECT_NEAR(inks[1].first - inks[0].first, 80 - width / 2.0, 3);
  EXPECT_NEAR(inks[2].first - inks[0].first, 160 - width, 3);
}

TEST(LabelCanvas, TextKeepsTheStrongerCoverageAndTheFillAlpha) {
  const LabelFonts fonts = testing::small_label_fonts();
  Card card(fonts);
  // With half-alpha white, overlapping glyph coverage is merged by taking the stronger value, so
  // the peak alpha stays near 255 × 0.5 ≈ 127.5 instead of building up.
  card.canvas->fill = {.r = 1, .g = 1, .b = 1, .a = 0.5f};
  card.canvas->draw_text(1, "MMMM", TextAlign::centre, false, 0, 5, 10, 0, 0);
  const Pixmap& p = card.done();
  std::uint32_t most = 0;
  for (std::uint32_t v : p.pixels) most = std::max(most, v >> 24);
  EXPECT_GE(most, 126u);
  EXPECT_LE(most, 128u);
}

TEST(LabelFonts, FallbacksServeOnlyWhatTheRequestedFontLacks) {
  const LabelFonts fonts = testing::small_label_fonts();
  // A character the sans lacks and the symbol face maps.
  char32_t symbol = 0;
  // Takes the first of a few symbol characters that the sans lacks and font 7 maps, as coverage
  // depends on the font files installed.
  for (char32_t c : {U'\u2603', U'\u263A', U'\u2654', U'\u2680', U'\u2318'}) {
    if (fonts.glyph_index(0, c) == 0 && fonts.glyph_index(7, c) != 0) {
      symbol = c;
      break;
    }
  }
  ASSERT_NE(symbol, 0u);
  // The lookup moves to the fallback font and returns that font's own glyph index.
  const auto fell = fonts.resolve(0, symbol);
  EXPECT_EQ(fell.font, 7u);
  EXPECT_EQ(fell.glyph, fonts.glyph_index(7, symbol));
  // The sans maps "A": it is never taken from the fallback.
  const auto own = fonts.resolve(0, U'A');
  EXPECT_EQ(own.font, 0u);
  EXPECT_NE(own.glyph, 0u);
  // Nobody maps a private-use character: glyph 0 of the requested font.
  const auto none = fonts.resolve(1, U'\u0378');
  EXPECT_EQ(none.font, 1u);
  EXPECT_EQ(none.glyph, 0u);
}

TEST(LabelCanvas, CutoutsClearHolesAndWindowEvenOverText) {
  const LabelFonts fonts = testing::small_label_fonts();
  Card card(fonts);
  card.canvas->fill = parse_hex_color("#efede7");
  // The whole 88 × 50 mm card is filled and dark text is set across the line of the holes, so the
  // cutouts must clear both.
  card.canvas->fill_rect(-44, -25, 88, 50);
  card.canvas->fill = parse_hex_color("#202020");
  card.canvas->draw_text(0, "OVER THE HOLES", TextAlign::centre, false, 0, 3, 6, 0, 0);
  card.canvas->draw_label_cutouts(16, 10);
  const Pixmap& p = card.done();
  // Converts millimetres measured from the card's top-left corner into pixels; the 44 and 25 added
  // below shift centred coordinates there.
  auto px = [](float mm) { return static_cast<std::uint32_t>(mm * 4); };
  EXPECT_EQ(alpha_at(p, px(44 - 21.3f), px(25 + 1.6f)), 0u);   // left spindle hole
  EXPECT_EQ(alpha_at(p, px(44 + 21.3f), px(25 + 1.6f)), 0u);   // right spindle hole
  EXPECT_EQ(alpha_at(p, px(44 + 7.5f), px(25 + 1.6f)), 0u);    // window, near its edge
  EXPECT_EQ(alpha_at(p, px(44 + 10), px(25 + 1.6f)), 255u);    // between window and hole
  EXPECT_EQ(alpha_at(p, 1, 1), 255u);                          // card corner
  // The window's rounded corner leaves its very corner pixel on the card.
  EXPECT_GT(alpha_at(p, px(44 + 8) - 1, px(25 + 1.6f - 5)), 0u);
}

TEST(LabelCase, UpperCaseIsTheFullMapping) {
  // Full case mapping can lengthen the text: ß becomes SS and the fi ligature FI, so the output
  // need not match the input's length.
  EXPECT_EQ(to_upper("Fjällström Ateljé"), "FJÄLLSTRÖM ATELJÉ");
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_upper("ﬁne"), "FINE");
  EXPECT_EQ(to_upper("Ωmega 42"), "ΩMEGA 42");
  EXPECT_EQ(to_upper("a\xff" "b"), "A\xEF\xBF\xBD" "B");  // a bad byte becomes U+FFFD
}

}  // namespace
}  // namespace portfolio
