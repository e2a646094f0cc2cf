// Resolved text runs: drawn many times, they push exactly what `Painter::text` pushes.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "assets.hpp"
#include "classes/painter.hpp"

namespace portfolio {
namespace {

// EXPECT rather than ASSERT because the helper returns a value; if Inter does not parse, the
// painter is left without fonts.
Painter with_inter(float scale) {
  Painter p;
  const auto inter = tessarin::find_asset("fonts/Inter.ttf");
  EXPECT_TRUE(inter.has_value());
  std::vector<PainterFont> fonts;
  if (auto font = PainterFont::parse(*inter, 0)) fonts.push_back(std::move(*font));
  p.set_fonts(std::move(fonts));
  p.begin_frame(scale, {320, 200});
  return p;
}

// Whole-struct byte comparison, so every field of the instance must match bit for bit.
bool same_bytes(const PainterInstance& a, const PainterInstance& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(PainterResolvedText, DrawsTheInstancesOfTheSameText) {
  struct Case {
    std::string_view text;
    float x, y, size;
    std::uint8_t align, anchor;
  };
  // Odd and half positions, a kerning pair, a space, a mark from the symbol range, every anchor.
  const Case cases[] = {
      {"\u00d7", 13.3f, 7.7f, 8.0f, TEXT_CENTRE, ANCHOR_MIDDLE}, {"\u00b7", 0.5f, 0.5f, 8.0f, TEXT_CENTRE, ANCHOR_MIDDLE},
      {"AV", 100.25f, 40.0f, 11.0f, TEXT_CENTRE, ANCHOR_DESCENT}, {"T o", 7.0f, 3.1f, 13.0f, TEXT_START, ANCHOR_ASCENT},
      {"w: 1", 51.9f, 99.5f, 11.0f, TEXT_START, ANCHOR_MIDDLE},
  };
  // Two scales, plus a non-default clip and opacity, so draw_text must apply them just as text
  // does.
  for (const float scale : {1.0f, 1.5f}) {
    Painter p = with_inter(scale);
    p.clip = {2, 3, 300, 180};
    p.opacity = 0.6f;
    for (const Case& c : cases) {
      p.instances.clear();
      p.text(0, c.text, c.x, c.y, c.size, c.align, c.anchor);
      const std::vector<PainterInstance> expected(p.instances.begin(), p.instances.end());
      ASSERT_FALSE(expected.empty()) << c.text;
      // The run is resolved once, without a position, and then drawn at the case's position.
      const ResolvedText run = p.resolve_text(0, c.text, c.size);
      p.instances.clear();
      p.draw_text(run, c.x, c.y, c.align, c.anchor);
      ASSERT_EQ(p.instances.size(), expected.size()) << c.text << " at " << scale;
      for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(same_bytes(p.instances[i], expected[i])) << c.text;
    }
  }
}

TEST(PainterResolvedText, NothingWithoutFontsOrBeyondItsCapacity) {
  Painter bare;
  bare.begin_frame(1.0f, {320, 200});
  // With no fonts, a resolved run draws nothing.
  bare.draw_text(bare.resolve_text(0, "A", 8.0f), 10, 10, TEXT_START, ANCHOR_MIDDLE);
  EXPECT_TRUE(bare.instances.empty());
  Painter p = with_inter(1.0f);
  // A five-character run is more than a resolved run holds, so it stays unresolved and draws
  // nothing.
  const ResolvedText five = p.resolve_text(0, "abcde", 8.0f);
  EXPECT_FALSE(five.resolved);
  p.draw_text(five, 10, 10, TEXT_START, ANCHOR_MIDDLE);
  EXPECT_TRUE(p.instances.empty());
  // Opacity 0 pushes nothing.
  const ResolvedText one = p.resolve_text(0, "A", 8.0f);
  p.opacity = 0.0f;
  p.draw_text(one, 10, 10, TEXT_START, ANCHOR_MIDDLE);
  EXPECT_TRUE(p.instances.empty());
}

}  // namespace
}  // namespace portfolio
