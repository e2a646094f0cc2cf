/*
 * Checks that the logo rectangle uses the same x and y margin, 16 at widths up to 640 and 24 above
 * that, with a fixed size of 114 by 22.
 */
#include "classes/app_overlay.hpp"

#include <gtest/gtest.h>

namespace portfolio {
namespace {

TEST(LogoRegion, MarginNarrowsAtSixHundredFortyPoints) {
  struct Case {
    float width, margin;
  };
  for (const Case c : {Case{640.0f, 16.0f}, Case{641.0f, 24.0f}, Case{320.0f, 16.0f}, Case{1440.0f, 24.0f}}) {
    const tessarin::Rect r = logo_region(c.width);
    EXPECT_EQ(r.x, c.margin) << c.width;
    EXPECT_EQ(r.y, c.margin) << c.width;
    EXPECT_EQ(r.width, 114.0f);
    EXPECT_EQ(r.height, 22.0f);
  }
}

}  // namespace
}  // namespace portfolio
