/*
 * Checks the per-frame uniform blocks: reprojection and inverse projection for post-processing,
 * the lens shutter driven by frame time, scene lights turned with the tower's yaw, and the slot
 * that reports when its contents change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "classes/scene_uniforms.hpp"
#include "classes/view.hpp"

namespace portfolio {
namespace {

// With the previous view-projection and tower equal to the current ones, reprojection must be the
// identity to within 2e-5.
TEST(PostUniforms, FirstFrameReprojectsOntoItself) {
  CameraOutputs camera;
  Vec2 smoothed{};
  update_camera(camera, smoothed, {.motion_clock = 3.0f, .height = 0.4f, .yaw = 1.3f,
                                   .render_width = 320, .render_height = 200});
  const Mat4 tower = rotation_y(1.3f);
  const PostUniforms post = make_post_uniforms(
      {.projection = camera.projection, .view_projection = camera.view_projection, .tower = tower,
       .previous_view_projection = camera.view_projection, .previous_tower = tower},
      LookSettings{});
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(post.reprojection(r, c), r == c ? 1.0f : 0.0f, 2e-5f) << r << "," << c;
  // The inverse projection undoes the projection.
  const Mat4 round_trip = post.projection_inverse * camera.projection;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(round_trip(r, c), r == c ? 1.0f : 0.0f, 1e-5f);
}

// The 1/60 s and 1 s frames give 1.6 and 1.6 / 6, while a zero or NaN frame time gives 6.4.
TEST(PostUniforms, ShutterFollowsTheFrameTime) {
  const LookSettings look;
  struct Case { float dt, expected; };
  for (const Case c : {Case{1.0f / 60.0f, 1.6f}, Case{0.0f, 6.4f}, Case{1.0f, 1.6f / 6.0f},
                       Case{std::numeric_limits<float>::quiet_NaN(), 6.4f}}) {
    EXPECT_NEAR(make_post_uniforms({.dt = c.dt}, look).lens.w, c.expected, 1e-5f) << c.dt;
  }
}

// A yaw of π/2 turns core point (0.16, -0.8, 0) into (0, -0.8, -0.16), keeping its height; the key
// direction is unit length and the rim fill's w is 0.45 × 0.8.
TEST(SceneUniforms, CoreLightsTurnWithTheTower) {
  SceneFrame frame;
  frame.yaw = 1.5707964f;
  frame.core_points[0] = {0.16f, -0.8f, 0.0f};
  const SceneUniforms u = make_scene_uniforms(frame, LookSettings{});
  EXPECT_NEAR(u.core[0].x, 0.0f, 1e-6f);
  EXPECT_NEAR(u.core[0].y, -0.8f, 1e-6f);
  EXPECT_NEAR(u.core[0].z, -0.16f, 1e-6f);
  EXPECT_FLOAT_EQ(u.core[0].w, 0.45f);
  EXPECT_NEAR(std::hypot(u.key.x, u.key.y, u.key.z), 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(u.rim_fill.w, 0.45f * 0.8f);
  EXPECT_FLOAT_EQ(u.environment.y, 6.0f);
}

// take_changed compares the current value with the last one reported, field by field as floats, so
// -0 matches +0 and a NaN never matches itself.
TEST(UniformSlot, WritesOnlyOnChange) {
  UniformSlot<MaterialUniforms> slot;
  slot.current.color = {1.0f, 0.0f, 0.0f, 1.0f};
  EXPECT_TRUE(slot.take_changed());   // never written
  EXPECT_FALSE(slot.take_changed());  // unchanged
  slot.current.color.y = -0.0f;       // -0 equals +0 as a float
  EXPECT_FALSE(slot.take_changed());
  slot.current.surface.w = 2.0f;
  EXPECT_TRUE(slot.take_changed());
  slot.current.surface.x = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(slot.take_changed());
  EXPECT_TRUE(slot.take_changed());   // a NaN always counts as a change
}

}  // namespace
}  // namespace portfolio
