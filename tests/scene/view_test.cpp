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
  EXPECT_FLOAT_EQ(smoothed.x, 1.0f);
  EXPECT_NEAR(camera.eye.x, 0.35f, 1e-6f);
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
