/*
 * Builds the two per-frame uniform blocks from the camera's frame data and the fixed look
 * settings. make_scene_uniforms steers the key and rim lights with the pointer, turns the three
 * core points by the tower's yaw, and packs the shell and environment values. make_post_uniforms
 * derives the inverse projection, a matrix that maps this frame's clip space back to the previous
 * frame's, and the lens and grade vectors. Both functions keep no state, and each call depends
 * only on its arguments.
 */
#include "classes/scene_uniforms.hpp"

#include <algorithm>

namespace portfolio {

namespace {

// Normalizes the direction and carries an unrelated scalar in w, so one vec4 holds both a light's
// direction and its intensity.
Vec4 direction_with(Vec3 direction, float w) {
  const Vec3 n = normalize(direction);
  return {n.x, n.y, n.z, w};
}

}  // namespace

SceneUniforms make_scene_uniforms(const SceneFrame& frame, const LookSettings& look) {
  const float px = frame.pointer_x;
  const float py = frame.pointer_y;
  const Mat4 tower = rotation_y(frame.yaw);
  SceneUniforms u{};
  u.view_projection = frame.view_projection;
  u.tower = tower;
  u.camera = {frame.eye.x, frame.eye.y, frame.eye.z, 1.0f};
  // At the centre (0, 0) the key direction is (-1.6, 2.6, 2.2) before normalizing, and one device
  // unit to the right adds 1.4 to x. The rim on the next line moves the other way in both x and y,
  // so the two lights swing against each other.
  u.key = direction_with({1.4f * px - 1.6f, 0.8f * py + 2.6f, 2.2f}, look.key_intensity);
  u.rim = direction_with({2.4f - 0.8f * px, -0.8f - 0.5f * py, -2.6f}, look.rim_intensity);
  // This fixed fill direction already has unit length, and its intensity is 45 percent of the
  // rim's.
  u.rim_fill = {-0.815693f, -0.439219f, -0.376474f, 0.45f * look.rim_intensity};
  u.key_color = {1.0f, 1.0f, 1.0f, 1.0f};
  u.rim_color = {0.904661f, 0.904661f, 0.904661f, 1.0f};
  u.rim_fill_color = {1.0f, 1.0f, 1.0f, 1.0f};
  // The core points are turned by the same yaw rotation as the tower, so the core lights follow
  // the tower as it spins.
  for (int i = 0; i < 3; ++i) {
    const Vec3 turned = transform_direction(tower, frame.core_points[i]);
    u.core[i] = {turned.x, turned.y, turned.z, look.core_light_intensity};
  }
  u.core_color = {1.0f, 1.0f, 1.0f, 1.0f};
  u.environment = {look.environment_intensity, 6.0f, 7.0f, frame.label_rows};
  u.shell = {look.edge_shine, look.glass_opacity, look.shell_roughness, look.glints};
  u.edge_color = {1.0f, 1.0f, 1.0f, 1.0f};
  return u;
}

PostUniforms make_post_uniforms(const PostFrame& frame, const LookSettings& look) {
  PostUniforms u{};
  u.projection_inverse = inverse(frame.projection);
  // previous view-projection x previous tower x inverse(tower) x inverse(view-projection); the
  // tower is a pure rotation, so its inverse is its transpose.
  u.reprojection = frame.previous_view_projection * frame.previous_tower * transpose(frame.tower) *
                   inverse(frame.view_projection);
  u.resolution = {static_cast<float>(frame.width), static_cast<float>(frame.height),
                  static_cast<float>(frame.frame_counter), frame.motion_clock};
  // std::clamp passes a NaN through unchanged, so NaN is caught first and mapped to the smallest
  // step.
  const float dt = std::isnan(frame.dt) ? 1.0f / 240.0f : std::clamp(frame.dt, 1.0f / 240.0f, 0.1f);
  // At 60 fps the shutter factor is the shutter itself (1.6 by default), and at 120 fps it is 3.2.
  // The smallest allowed dt, 1/240, gives 60·dt = 0.25, so the factor never exceeds four times the
  // shutter.
  u.lens = {look.aperture, 1.68f + look.focus_offset + 0.12f * std::sin(0.21f * frame.motion_clock),
            look.lens_maximum, look.shutter / std::max(60.0f * dt, 0.25f)};
  u.grade = {look.aberration, look.bloom_strength, look.contrast, look.exposure};
  u.finish = {look.grain, look.saturation, look.vignette, look.bloom_threshold};
  u.bloom = {1.0f, 1.0f, 1.0f, look.bloom_radius};
  return u;
}

}  // namespace portfolio
