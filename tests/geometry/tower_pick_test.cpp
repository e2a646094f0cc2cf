/*
 * Checks that Tower::pick casts a ray from the eye through the pointer's point, with the tower
 * turned by yaw, and returns the candidate it hits nearest the eye. A candidate names a box by
 * index and a copy_offset added to that box's y. The table test uses an identity view-projection
 * so each ray can be followed by hand. The second test builds a real look-at and perspective
 * camera and aims the pointer at projected box centres.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "classes/tower.hpp"

namespace portfolio {
namespace {

// Makes an axis-aligned box with identity axes. The default half extents are 0.5 in x, 0.3 in y
// and 0.06 in z, so a ray along z crosses a thin slab. height copies the centre's y.
PileBox box_at(Vec3d centre, std::array<double, 3> half = {0.5, 0.3, 0.06}) {
  PileBox b;
  b.box = {.axes = {Vec3d{1, 0, 0}, Vec3d{0, 1, 0}, Vec3d{0, 0, 1}}, .centre = centre, .half_extents = half};
  b.height = centre.y;
  return b;
}

// With an identity view-projection the pointer's point is (ndc.x, ndc.y, 0.5) in world space.
PickView looking(Vec3 eye, Vec2 ndc, float yaw = 0.0f) {
  return {.view_projection = Mat4::identity(), .eye = eye, .pointer_ndc = ndc, .yaw = yaw};
}

TEST(TowerPick, RayTable) {
  struct Case {
    std::string name;
    PickView view;
    std::vector<PileBox> boxes;
    std::vector<PickCandidate> candidates;
    std::optional<PickCandidate> expected;
  };
  const Vec3 front{0, 0, 5};  // looking down -z through (0, 0, 0.5)
  // Traces with the eye at z = 5. In "miss beside" the ray through (0.9, 0.9, 0.5) reaches z = 0
  // at (1, 1), outside the 0.5 by 0.3 half extents. In "two in line" the box at z = 2 is about 3
  // from the eye, against about 5 for the box at the origin. In "copy offset" an offset of 3 lifts
  // y = -3 onto the ray, while an offset of 6 puts the box at y = 3. Equal hits go to the earlier
  // candidate. A box holding the eye beats one ahead of it.
  const std::vector<Case> cases{
      {"hit", looking(front, {0, 0}), {box_at({0, 0, 0})}, {{0, 0.0}}, PickCandidate{0, 0.0}},
      {"miss beside", looking(front, {0.9f, 0.9f}), {box_at({0, 0, 0})}, {{0, 0.0}}, std::nullopt},
      {"empty list", looking(front, {0, 0}), {box_at({0, 0, 0})}, {}, std::nullopt},
      {"two in line, nearer wins", looking(front, {0, 0}), {box_at({0, 0, 0}), box_at({0, 0, 2})},
       {{0, 0.0}, {1, 0.0}}, PickCandidate{1, 0.0}},
      {"behind the eye", looking(front, {0, 0}), {box_at({0, 0, 7})}, {{0, 0.0}}, std::nullopt},
      {"copy offset lifts the box into the ray", looking(front, {0, 0}), {box_at({0, -3, 0})},
       {{0, 0.0}, {0, 3.0}, {0, 6.0}}, PickCandidate{0, 3.0}},
      // Looking straight down: both repetitions lie on the ray, the upper one is nearer.
      {"nearer repetition", looking({0, 5, 0.5f}, {0, 0}), {box_at({0, 0, 0.5})}, {{0, 0.0}, {0, 2.0}},
       PickCandidate{0, 2.0}},
      {"tie keeps the earlier", looking(front, {0, 0}), {box_at({0, 0, 0}), box_at({0, 0, 0})},
       {{1, 0.0}, {0, 0.0}}, PickCandidate{1, 0.0}},
      {"eye inside a box wins", looking({0, 0, 0}, {0, 0}), {box_at({0, 0, 0.3}), box_at({0, 0, 0}, {1, 1, 1})},
       {{0, 0.0}, {1, 0.0}}, PickCandidate{1, 0.0}},
      // The ray runs along -z, parallel to the x and y slabs.
      {"parallel inside the slab", looking({0.49f, 0.29f, 5}, {0.49f, 0.29f}), {box_at({0, 0, 0})}, {{0, 0.0}},
       PickCandidate{0, 0.0}},
      {"parallel outside the slab", looking({0.51f, 0, 5}, {0.51f, 0}), {box_at({0, 0, 0})}, {{0, 0.0}},
       std::nullopt},
      // A quarter turn of the tower takes its x = -2 to world z = 2, in front of the eye.
      {"tower yaw", looking(front, {0, 0}, std::numbers::pi_v<float> / 2), {box_at({-2, 0, 0})}, {{0, 0.0}},
       PickCandidate{0, 0.0}},
      {"without the yaw", looking(front, {0, 0}), {box_at({-2, 0, 0})}, {{0, 0.0}}, std::nullopt},
      {"unknown box skipped", looking(front, {0, 0}), {box_at({0, 0, 0})}, {{7, 0.0}, {0, 0.0}},
       PickCandidate{0, 0.0}},
      {"non-finite eye never hits", looking({std::nanf(""), 0, 5}, {0, 0}), {box_at({0, 0, 0})}, {{0, 0.0}},
       std::nullopt},
  };
  // The case name is printed on failure, since the cases share one test.
  for (const Case& c : cases) {
    EXPECT_EQ(Tower::pick(c.view, c.boxes, c.candidates), c.expected) << c.name;
  }
}

// Through a real perspective camera: the pointer over a box's projected centre picks it.
TEST(TowerPick, PerspectiveCamera) {
  const Vec3 eye{0.1f, 0.2f, 2.3f}, target{-0.06f, 0.02f, 0}, up{-0.08987855f, 0.9959527f, 0};
  // The view basis is right, up and forward, found from the target direction and the up hint.
  const Vec3 fw = normalize(target - eye), s = normalize(cross(fw, up)), u = cross(s, fw);
  // Rows of the view are s, u and -fw, and the last column moves the eye to the origin, as in a
  // right-handed look-at.
  const Mat4 view = Mat4::from_columns({s.x, u.x, -fw.x, 0}, {s.y, u.y, -fw.y, 0}, {s.z, u.z, -fw.z, 0},
                                       {-dot(s, eye), -dot(u, eye), dot(fw, eye), 1});
  const float f = 3.2708528f, aspect = 16.0f / 9.0f;
  // A perspective projection with focal scale f for a 16:9 aspect. The last row puts -z in w, so
  // dividing by w gives NDC.
  const Mat4 projection = Mat4::from_columns({f / aspect, 0, 0, 0}, {0, f, 0, 0}, {0, 0, -1.0033445f, -1},
                                             {0, 0, -0.10033445f, 0});
  const float yaw = 0.8f;
  const std::vector<PileBox> boxes{box_at({0.3, 0.4, 0.2}), box_at({-0.4, -0.5, -0.1})};
  // Box 1 is listed at two copy offsets, so the pick must tell repetitions of one box apart.
  const std::vector<PickCandidate> candidates{{0, 0.0}, {1, 0.0}, {1, 1.0}};
  for (const PickCandidate& wanted : candidates) {
    const OrientedBox& b = boxes[wanted.box_index].box;
    // Lifts the wanted repetition's centre by its copy offset, then turns it by the same yaw the
    // pick uses.
    const Vec3 centre = transform_point(rotation_y(yaw), Vec3{static_cast<float>(b.centre.x),
                                                              static_cast<float>(b.centre.y + wanted.copy_offset),
                                                              static_cast<float>(b.centre.z)});
    // Projecting that centre and dividing by w gives the pointer's NDC. The ray then passes
    // through that repetition's centre, and the pick must return exactly it.
    const Vec4 clip = projection * view * Vec4{centre.x, centre.y, centre.z, 1};
    const PickView pick_view{.view_projection = projection * view, .eye = eye,
                             .pointer_ndc = {clip.x / clip.w, clip.y / clip.w}, .yaw = yaw};
    EXPECT_EQ(Tower::pick(pick_view, boxes, candidates), wanted);
  }
}

}  // namespace
}  // namespace portfolio
