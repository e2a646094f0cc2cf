/*
 * Checks that GlyphOutline turns pen commands into contours of quadratics, each stored as a start
 * point followed by (control, end) pairs. Lines become quadratics whose control equals their end,
 * points are scaled, and zero-length segments are dropped. Contours close back to their start.
 * cubic_quadratic_count decides how many quadratics, up to sixteen, replace a cubic.
 */
#include <gtest/gtest.h>

#include "tessarin/glyphs.hpp"

namespace tessarin::glyphs {
namespace {

TEST(GlyphOutline, RectangleIsOneContourOfFourStraightCurves) {
  GlyphOutline outline(1.0f);
  outline.move_to({0, 0});
  outline.line_to({10, 0});
  outline.line_to({10, 5});
  outline.line_to({0, 5});
  outline.close();
  ASSERT_EQ(outline.contours.size(), 1u);
  const auto& c = outline.contours[0];
  ASSERT_EQ(c.size(), 9u);  // P0 + 4 x (control, end)
  // The control point of each straight segment repeats its end point.
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(c[2 * k + 1], c[2 * k + 2]) << k;
  EXPECT_EQ(c.back(), (Point{0, 0}));
}

TEST(GlyphOutline, ScaleAppliesAndDegenerateSegmentsAreDropped) {
  GlyphOutline outline(0.5f);
  outline.move_to({2, 2});
  outline.line_to({2, 2});          // same point: nothing
  outline.quad_to({2, 2}, {2, 2});  // all equal: nothing
  outline.line_to({4, 2});
  // Only the scaled start (1, 1) and the line to (4, 2), stored as control and end (2, 1), remain.
  ASSERT_EQ(outline.contours[0].size(), 3u);
  EXPECT_EQ(outline.contours[0][0], (Point{1, 1}));
  EXPECT_EQ(outline.contours[0][2], (Point{2, 1}));
  // A new move closes the open contour back to its start.
  outline.move_to({10, 10});
  // The first contour was closed with a line back to (1, 1) before the new one began.
  EXPECT_EQ(outline.contours[0].back(), (Point{1, 1}));
  EXPECT_EQ(outline.contours.size(), 2u);
}

TEST(GlyphOutline, QuadraticInCubicFormBecomesOneQuadratic) {
  // Cubic elevation of the quadratic (0,0) (3,6) (6,0): c1 = p0 + 2/3 (c - p0), c2 = p + 2/3 (c - p).
  const Point p0{0, 0}, c1{2, 4}, c2{4, 4}, p{6, 0};
  EXPECT_EQ(cubic_quadratic_count(p0, c1, c2, p), 1u);
  GlyphOutline outline(1.0f);
  outline.move_to(p0);
  outline.curve_to(c1, c2, p);
  ASSERT_EQ(outline.contours[0].size(), 3u);
  // The one quadratic's control is the original (3, 6).
  EXPECT_NEAR(outline.contours[0][1][0], 3.0f, 1e-5);
  EXPECT_NEAR(outline.contours[0][1][1], 6.0f, 1e-5);
}

TEST(GlyphOutline, CurvierCubicsTakeMoreQuadraticsUpToSixteen) {
  const std::uint32_t small = cubic_quadratic_count({0, 0}, {0, 0.01f}, {0.01f, 0.02f}, {0.02f, 0});
  const std::uint32_t large = cubic_quadratic_count({0, 0}, {0, 1}, {1, -1}, {1, 0});
  const std::uint32_t huge = cubic_quadratic_count({0, 0}, {0, 1000}, {1000, -1000}, {1000, 0});
  EXPECT_LT(small, large);
  // The count stops at 16 however curved the cubic is.
  EXPECT_EQ(huge, 16u);
  GlyphOutline outline(1.0f);
  outline.move_to({0, 0});
  outline.curve_to({0, 1}, {1, -1}, {1, 0});
  // One start point, plus a control and an end for each quadratic.
  EXPECT_EQ(outline.contours[0].size(), 1 + 2 * std::size_t(large));
  EXPECT_EQ(outline.contours[0].back(), (Point{1, 0}));
}

}  // namespace
}  // namespace tessarin::glyphs
