#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "classes/view.hpp"

namespace portfolio {
namespace {

Vec4 apply(const Mat4& m, Vec3 p) { return m * Vec4{p.x, p.y, p.z, 1.0f}; }

TEST(Camera, RestsInFrontOfTheTower) {
  CameraOutputs camera;
  Vec2 smoothed{};
  update_camera(camera, smoothed, {.dt = 0.016f, .render_width = 1440, .render_height = 900});
  EXPECT_NEAR(camera.eye.x, 0.0f, 1e-6f);
  EXPECT_NEAR(camera.eye.y, 0.12f, 1e-6f);
  EXPECT_NEAR(camera.eye.z, 2.3f, 1e-6f);
  // The eye sits at the view's origin; the near and far planes map to depth 0 and 1.
  const Vec4 origin = apply(camera.view, camera.eye);
  EXPECT_NEAR(origin.x, 0.0f, 1e-6f);
  EXPECT_NEAR(origin.z, 0.0f, 1e-6f);
  for (const auto& [distance, depth] : {std::pair{0.1f, 0.0f}, std::pair{30.0f, 1.0f}}) {
    const Vec4 clip = camera.projection * Vec4{0.0f, 0.0f, -distance, 1.0f};
    EXPECT_NEAR(clip.z / clip.w, depth, 1e-5f);
  }
  // The aspect ratio follows the render size.
  EXPECT_NEAR(camera.projection(0, 0) * 1440.0f / 900.0f, camera.projection(1, 1), 1e-5f);
  EXPECT_NEAR(camera.core_points[2].y, camera.base_height + 0.8f, 1e-6f);
}

TEST(Camera, ReducedMotionScalesTheWobbleButNotTheDepth) {
  const float tm = 7.0f;
  for (const float factor : {1.0f, 0.35f}) {
    CameraOutputs camera;
    Vec2 smoothed{};
    update_camera(camera, smoothed, {.motion_clock = tm, .motion_factor = factor});
    EXPECT_NEAR(camera.eye.x, std::sin(0.09f * tm) * 0.12f * factor, 1e-6f);
    EXPECT_NEAR(camera.base_height, std::sin(0.13f * tm) * 0.18f * factor, 1e-6f);
    EXPECT_NEAR(camera.eye.z, std::sin(0.07f * tm) * 0.1f + 2.3f, 1e-6f);
  }
}

TEST(Camera, PointerAtTheRightEdgeMovesTheEyeRight) {
  CameraOutputs camera;
  Vec2 smoothed{1.0f, 0.0f};
  update_camera(camera, smoothed, {.dt = 0.05f, .pointer_ndc = {1.0f, 0.0f}, .camera_sway = 1.0f});
  EXPECT_NEAR(camera.eye.x, 0.35f, 1e-6f);
  EXPECT_NEAR(camera.eye.y, 0.12f, 1e-6f);
}

// From rest the smoothed pointer covers 1 - exp(-3 x 0.1) = 0.259182 of the way in a 0.1 s frame
// (longer frames count as 0.1 s); the eye follows by 0.35 sideways and 0.22 upwards, times the
// sway and the motion factor.
TEST(Camera, ThePointerIsSmoothedAndMovesTheEyeBothWays) {
  struct Case {
    float dt, factor, sway;
  };
  for (const Case c : {Case{0.1f, 1.0f, 1.0f}, Case{0.4f, 1.0f, 1.0f}, Case{0.1f, 0.35f, 1.0f}, Case{0.1f, 1.0f, 0.5f}}) {
    CameraOutputs camera;
    Vec2 smoothed{};
    update_camera(camera, smoothed, {.dt = c.dt, .motion_factor = c.factor, .pointer_ndc = {1.0f, -1.0f},
                                     .camera_sway = c.sway});
    EXPECT_NEAR(smoothed.x, 0.259182f, 1e-5f) << c.dt;
    EXPECT_NEAR(smoothed.y, -0.259182f, 1e-5f) << c.dt;
    const float a = c.sway * c.factor;
    EXPECT_NEAR(camera.eye.x, 0.259182f * 0.35f * a, 1e-5f) << c.dt << " " << c.factor;
    EXPECT_NEAR(camera.eye.y, 0.12f - 0.259182f * 0.22f * a, 1e-5f) << c.dt << " " << c.factor;
  }
}

TEST(Camera, ABadFrameTimeCountsAsNoTime) {
  for (const float dt : {std::nanf(""), -0.05f, -INFINITY}) {
    CameraOutputs camera;
    Vec2 smoothed{0.5f, -0.25f};
    update_camera(camera, smoothed, {.dt = dt, .pointer_ndc = {1.0f, 1.0f}});
    EXPECT_EQ(smoothed.x, 0.5f) << dt;
    EXPECT_EQ(smoothed.y, -0.25f) << dt;
    EXPECT_TRUE(std::isfinite(camera.eye.x) && std::isfinite(camera.eye.y)) << dt;
    for (const float v : camera.view_projection.m) EXPECT_TRUE(std::isfinite(v)) << dt;
  }
}

// A vertical field of view of 34 degrees; the camera looks at (-0.06, yb + 0.02, 0) with the up
// direction tilted 0.09 rad towards -x; the light points sit around the base height.
TEST(Camera, FieldOfViewAimAndLightPoints) {
  CameraOutputs camera;
  Vec2 smoothed{};
  update_camera(camera, smoothed, {.dt = 0.016f, .height = 1.5f, .render_width = 1, .render_height = 1});
  const float d = 5.0f;
  const Vec4 edge = camera.projection * Vec4{0.0f, 0.30573068f * d, -d, 1.0f};  // tan 17 degrees
  EXPECT_NEAR(edge.y / edge.w, 1.0f, 1e-5f);
  const Vec4 aim = apply(camera.view, {-0.06f, 1.52f, 0.0f});
  EXPECT_NEAR(aim.x, 0.0f, 1e-5f);
  EXPECT_NEAR(aim.y, 0.0f, 1e-5f);
  const Vec4 up = camera.view * Vec4{-0.08987855f, 0.99595273f, 0.0f, 0.0f};
  EXPECT_NEAR(up.x, 0.0f, 1e-6f);
  EXPECT_GT(up.y, 0.99f);
  EXPECT_FLOAT_EQ(camera.base_height, 1.5f);
  const Vec3 points[3] = {{0.16f, 0.7f, 0.0f}, {-0.117983f, 1.5f, 0.108074f}, {0.014f, 2.3f, -0.159386f}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(camera.core_points[i].x, points[i].x, 1e-6f) << i;
    EXPECT_NEAR(camera.core_points[i].y, points[i].y, 1e-6f) << i;
    EXPECT_NEAR(camera.core_points[i].z, points[i].z, 1e-6f) << i;
  }
}

TEST(VisibleCopies, BoundaryCameraSeesNeighbouringCopiesWithoutGaps) {
  // Boxes every 0.1 over one period of 2.
  std::vector<double> heights;
  for (int i = 0; i < 20; ++i) heights.push_back(-1.0 + 0.1 * i);
  const VisibleCopies copies = find_visible_copies(heights, 2.0, 1.0f);
  ASSERT_GE(copies.count, 2u);
  // Copies ascend and every box height inside the band is covered exactly once.
  const double lo = 1.0 - visible_band, hi = 1.0 + visible_band;
  int covered = 0;
  for (std::size_t k = 0; k < copies.count; ++k) {
    if (k > 0) {
      EXPECT_EQ(copies.copies[k].copy, copies.copies[k - 1].copy + 1);
    }
    covered += static_cast<int>(copies.copies[k].end - copies.copies[k].start);
    for (auto i = copies.copies[k].start; i < copies.copies[k].end; ++i) {
      const double y = heights[i] + 2.0 * static_cast<double>(copies.copies[k].copy);
      EXPECT_GE(y, lo - 1e-6);
      EXPECT_LE(y, hi + 1e-6);
    }
  }
  int expected = 0;
  for (int c = -3; c <= 3; ++c) {
    for (double y : heights) expected += (y + 2.0 * c >= lo && y + 2.0 * c <= hi) ? 1 : 0;
  }
  EXPECT_EQ(covered, expected);
  EXPECT_EQ(copies.copies[0].copy, 0);
  EXPECT_EQ(copies.copies[1].copy, 1);
}

// Every box height within the band around `base` is drawn by exactly one copy, in ascending copies.
void expect_band_covered(const std::vector<double>& heights, double period, float base) {
  const VisibleCopies copies = find_visible_copies(heights, period, base);
  const double lo = static_cast<double>(base - visible_band), hi = static_cast<double>(base + visible_band);
  int covered = 0;
  for (std::size_t k = 0; k < copies.count; ++k) {
    if (k > 0) {
      EXPECT_EQ(copies.copies[k].copy, copies.copies[k - 1].copy + 1);
    }
    covered += static_cast<int>(copies.copies[k].end - copies.copies[k].start);
  }
  int expected = 0;
  for (int c = -4; c <= 4; ++c) {
    for (double y : heights) expected += (y + period * c >= lo && y + period * c <= hi) ? 1 : 0;
  }
  EXPECT_EQ(covered, expected) << base;
}

// A pile from 0 to 1.9 with a period of 2 (not centred on 0): with the band's foot at -0.8 the
// copy below holds the boxes from 1.2 up.
TEST(VisibleCopies, APileAboveItsOriginIsCoveredFromTheCopyBelow) {
  std::vector<double> heights;
  for (int i = 0; i < 20; ++i) heights.push_back(0.1 * i);
  for (const float base : {0.9089112f, 0.0f, -0.9f, 2.5f}) expect_band_covered(heights, 2.0, base);
}

// Boxes exactly on the band's edges are in view.
TEST(VisibleCopies, TheBandsEdgesAreInside) {
  const float base = 0.5f;
  const std::vector<double> heights{static_cast<double>(base - visible_band), 0.0,
                                    static_cast<double>(base + visible_band)};
  const VisibleCopies copies = find_visible_copies(heights, 100.0, base);
  ASSERT_EQ(copies.count, 1u);
  EXPECT_EQ(copies.copies[0], (VisibleCopy{0, 3, 0}));
  // The band reaches 1.7089 above and below the base height.
  const std::vector<double> around{-1.72, -1.70, 0.0, 1.70, 1.72};
  EXPECT_EQ(find_visible_copies(around, 100.0, 0.0f).copies[0], (VisibleCopy{1, 4, 0}));
}

TEST(VisibleCopies, EmptyBandsAreNotStoredAndEightAreKept) {
  // A single box at 0 with a period of 10: only copy 0 meets the band.
  const std::vector<double> one{0.0};
  const VisibleCopies single = find_visible_copies(one, 10.0, 0.0f);
  ASSERT_EQ(single.count, 1u);
  EXPECT_EQ(single.copies[0], (VisibleCopy{0, 1, 0}));
  // A very short period puts more than eight non-empty copies in the band: the lowest eight stay.
  const VisibleCopies many = find_visible_copies(one, 0.3, 0.0f);
  ASSERT_EQ(many.count, 8u);
  for (std::size_t k = 1; k < many.count; ++k) {
    EXPECT_EQ(many.copies[k].copy, many.copies[k - 1].copy + 1);
  }
  EXPECT_EQ(many.copies[0].copy, -5);  // floor((-1.7089 + 0.15) / 0.3) - 1, the first with a box
  EXPECT_EQ(find_visible_copies({}, 1.0, 0.0f).count, 0u);
  EXPECT_EQ(find_visible_copies(one, 0.0, 0.0f).count, 0u);
}

}  // namespace
}  // namespace portfolio
