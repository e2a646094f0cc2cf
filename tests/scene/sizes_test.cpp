/*
 * Checks the bloom chain's per-level sizes and the render size taken from a size and a scale,
 * including rounding, the one-texel floor and saturation at the largest 32-bit value.
 */
#include <gtest/gtest.h>

#include "classes/composer_sizes.hpp"

namespace portfolio {
namespace {

struct BloomCase {
  std::uint32_t width, height;
  Extent levels[6];
};

// Each level is the render size divided by 2^(level + 1) and rounded half up, never below 1: 900 /
// 8 = 112.5 gives 113 and 1440 / 64 = 22.5 gives 23.
TEST(BloomLevels, FollowTheRenderSize) {
  const BloomCase cases[] = {
      {1440, 900, {{720, 450}, {360, 225}, {180, 113}, {90, 56}, {45, 28}, {23, 14}}},
      {1, 1, {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}},
      {3, 3, {{2, 2}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}},
  };
  for (const auto& c : cases) {
    // levels holds six entries, so bloom_down_levels must not exceed six.
    for (std::uint32_t i = 0; i < bloom_down_levels; ++i) {
      EXPECT_EQ(bloom_level_size(c.width, c.height, i), c.levels[i])
          << c.width << "x" << c.height << " level " << i;
    }
  }
}

// 100.25 × 2 = 200.5 rounds to 201, sizes below one and NaN give 1, and 1e12 clamps to 4294967295.
TEST(RenderSize, RoundsHalvesAwayAndSaturates) {
  EXPECT_EQ(render_size_for(320.0f, 200.0f, 1.0f), (Extent{320, 200}));
  EXPECT_EQ(render_size_for(100.25f, 10.5f, 2.0f), (Extent{201, 21}));
  EXPECT_EQ(render_size_for(-5.0f, 0.0f, 1.0f), (Extent{1, 1}));
  EXPECT_EQ(render_size_for(1e12f, 1.0f, 1.0f), (Extent{4294967295u, 1}));
  EXPECT_EQ(render_size_for(std::nanf(""), 3.0f, 1.0f), (Extent{1, 3}));
}

}  // namespace
}  // namespace portfolio
