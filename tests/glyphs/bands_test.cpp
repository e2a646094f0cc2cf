#include <gtest/gtest.h>

#include "tessarin/glyphs.hpp"

namespace tessarin::glyphs {
namespace {

CurveBandEntry entry(float lo, float hi, float key, std::uint32_t texel, bool flat = false) {
  return CurveBandEntry{.range = {lo, hi}, .other = {0.0f, key}, .texel = texel, .flat = std::uint8_t(flat)};
}

TEST(GlyphBands, NoEntriesGiveOneEmptyBand) {
  const auto bands = build_glyph_bands({}, 0.0f, 1.0f);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_TRUE(bands[0].empty());
}

TEST(GlyphBands, FortyEvenlySpreadCurvesChooseSixteenBands) {
  std::vector<CurveBandEntry> entries;
  // Short curves with small gaps: the worst band falls (not always monotonically) to 3 at 16 bands.
  for (std::uint32_t i = 0; i < 40; ++i) entries.push_back(entry(i / 40.0f + 0.004f, (i + 1) / 40.0f - 0.004f, 0.0f, i));
  const auto bands = build_glyph_bands(entries, 0.0f, 1.0f);
  EXPECT_EQ(bands.size(), 16u);
  std::size_t worst = 0;
  for (const auto& b : bands) worst = std::max(worst, b.size());
  EXPECT_EQ(worst, 3u);
  // Touching curves: 13 bands already reach the worst count of 4 that 16 bands also have.
  entries.clear();
  for (std::uint32_t i = 0; i < 40; ++i) entries.push_back(entry(i / 40.0f, (i + 1) / 40.0f, 0.0f, i));
  EXPECT_EQ(build_glyph_bands(entries, 0.0f, 1.0f).size(), 13u);
}

TEST(GlyphBands, EqualWorstCountsKeepTheSmallerCount) {
  // Two curves spanning the whole height: every count has a worst band of 2.
  const CurveBandEntry entries[] = {entry(0, 1, 0.3f, 7), entry(0, 1, 0.9f, 8)};
  const auto bands = build_glyph_bands(entries, 0.0f, 1.0f);
  ASSERT_EQ(bands.size(), 1u);
  // Sorted by the other axis' maximum, descending.
  EXPECT_EQ(bands[0], (std::vector<std::uint32_t>{8, 7}));
}

TEST(GlyphBands, FlatEntriesAreListedNowhere) {
  const CurveBandEntry entries[] = {entry(0.5f, 0.5f, 1.0f, 1, true), entry(0, 1, 0.5f, 2)};
  const auto bands = build_glyph_bands(entries, 0.0f, 1.0f);
  for (const auto& b : bands) EXPECT_EQ(std::count(b.begin(), b.end(), 1u), 0);
}

TEST(GlyphGeometry, HorizontalSegmentOnlyInVerticalBands) {
  GlyphOutline outline(1.0f);
  outline.move_to({0, 0});
  outline.line_to({1, 0});  // horizontal: flat for the horizontal bands
  outline.line_to({0, 1});
  outline.close();
  const GlyphGeometry g = build_glyph_geometry(outline, 100);
  ASSERT_TRUE(g.has_outline);
  const std::uint32_t nv = g.last_band[0] + 1, nh = g.last_band[1] + 1;
  ASSERT_EQ(g.texels.size(), 4u);  // 7 points -> 4 texels
  const std::uint32_t horizontal_texel = 100;
  auto listed_in = [&](std::uint32_t first_band, std::uint32_t count) {
    int n = 0;
    for (std::uint32_t b = first_band; b < first_band + count; ++b) {
      const std::uint32_t c = g.band_block[2 * b], s = g.band_block[2 * b + 1];
      for (std::uint32_t k = 0; k < c; ++k) n += g.band_block[s + k] == horizontal_texel;
    }
    return n;
  };
  EXPECT_EQ(listed_in(0, nh), 0);
  EXPECT_GE(listed_in(nh, nv), 1);
  EXPECT_FLOAT_EQ(g.band_scale[0], float(nv));
  EXPECT_FLOAT_EQ(g.band_offset[1], 0.0f);
}

TEST(GlyphGeometry, EmptyOrShortContoursHaveNoOutline) {
  GlyphOutline none(1.0f);
  EXPECT_FALSE(build_glyph_geometry(none, 0).has_outline);
  GlyphOutline line(1.0f);
  line.move_to({0, 0});
  line.line_to({1, 0});
  line.close();  // a closed flat line: box empty in y
  EXPECT_FALSE(build_glyph_geometry(line, 0).has_outline);
}

TEST(GlyphTexels, PackedInPairsWithTheLastEndPointAlone) {
  const Point contour[] = {{0, 0}, {1, 1}, {2, 0}, {3, 3}, {4, 0}};
  std::vector<Texel> texels;
  pack_contour_texels(contour, texels);
  ASSERT_EQ(texels.size(), 3u);
  EXPECT_EQ(texels[1], (Texel{2, 0, 3, 3}));
  EXPECT_EQ(texels[2][0], 4.0f);
}

}  // namespace
}  // namespace tessarin::glyphs
