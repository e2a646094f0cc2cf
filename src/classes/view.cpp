/*
 * Builds the frame's camera and finds which repetitions of the pile fall within a band around the
 * camera's base height. `update_camera` eases the pointer, moves the eye with the motion clock and
 * pointer sway, and forms a look-at view and a perspective projection. `find_visible_copies` turns
 * the base height into, for each copy index, a range of boxes whose sorted heights lie in the
 * band. `collect_visible_instances` and `collect_pick_candidates` then expand those ranges into
 * lifted draw instances and pick candidates, so they need the copies found in the same frame.
 */
#include "classes/view.hpp"

#include "classes/tower.hpp"
#include "utils/cassette.hpp"

#include <algorithm>
#include <cmath>

namespace portfolio {

void update_camera(CameraOutputs& camera, Vec2& pointer_smoothed, const CameraInput& input) {
  // A frame time that is negative or not a number counts as 0, as in the motion step.
  const float dt = input.dt > 0.0f ? std::min(input.dt, 0.1f) : 0.0f;
  // Exponential easing independent of frame rate: at dt 0.1, keep = e^-0.3 ≈ 0.741, so the
  // smoothed pointer covers about 26% of the way to the new position.
  const float keep = std::exp(-3.0f * dt);
  pointer_smoothed.x = pointer_smoothed.x * keep + input.pointer_ndc.x * (1.0f - keep);
  pointer_smoothed.y = pointer_smoothed.y * keep + input.pointer_ndc.y * (1.0f - keep);
  const float f = input.motion_factor;
  const float tm = input.motion_clock;
  const float sway = input.camera_sway * f;
  const float yb = input.height + std::sin(0.13f * tm) * 0.18f * f;
  const Vec3 eye{std::sin(0.09f * tm) * 0.12f * f + pointer_smoothed.x * 0.35f * sway,
                 yb + 0.12f + pointer_smoothed.y * 0.22f * sway, std::sin(0.07f * tm) * 0.1f + 2.3f};
  const Vec3 target{-0.06f, yb + 0.02f, 0.0f};
  // Has length 1 to float precision, so the cross product below needs only the normalize for the
  // angle between it and the forward direction.
  const Vec3 up{-0.08987855f, 0.9959527f, 0.0f};

  // A right-handed look-at basis: the side vector from forward and up, then a true up that is
  // orthogonal to both.
  const Vec3 fw = normalize(target - eye);
  const Vec3 s = normalize(cross(fw, up));
  const Vec3 u = cross(s, fw);
  // The view's rows are s, u and -fw, and its last column moves the eye to the origin.
  const Mat4 view = Mat4::from_columns({s.x, u.x, -fw.x, 0.0f}, {s.y, u.y, -fw.y, 0.0f},
                                       {s.z, u.z, -fw.z, 0.0f},
                                       {-dot(s, eye), -dot(u, eye), dot(fw, eye), 1.0f});

  const float focal = 3.2708528f;  // 1 / tan 17 degrees
  const float aspect = static_cast<float>(input.render_width) /
                       static_cast<float>(std::max<std::uint32_t>(input.render_height, 1));
  // An aspect of 0 (zero render width) would divide by zero, so the horizontal scale falls back to
  // the vertical one.
  const float sx = aspect > 0.0f ? focal / aspect : focal;
  // The -1 in the third column's w row puts -z into w, which gives the perspective divide.
  const Mat4 projection = Mat4::from_columns({sx, 0.0f, 0.0f, 0.0f}, {0.0f, focal, 0.0f, 0.0f},
                                             {0.0f, 0.0f, -1.0033445f, -1.0f},
                                             {0.0f, 0.0f, -0.10033445f, 0.0f});

  camera.eye = eye;
  camera.view = view;
  camera.projection = projection;
  camera.view_projection = projection * view;
  camera.base_height = yb;
  camera.yaw = input.yaw;
  camera.core_points[0] = {0.16f, yb - 0.8f, 0.0f};
  camera.core_points[1] = {-0.117983f, yb, 0.108074f};
  camera.core_points[2] = {0.014f, yb + 0.8f, -0.159386f};
}

VisibleCopies find_visible_copies(std::span<const double> heights, double period, float base_height) {
  VisibleCopies out;
  if (heights.empty() || !(period > 0.0) || !std::isfinite(period) || !std::isfinite(base_height)) {
    return out;
  }
  const double lo = static_cast<double>(base_height - visible_band);
  const double hi = static_cast<double>(base_height + visible_band);
  // Widened by one copy on each side. For example, with lo = -2, hi = 2 and period 10, cmin =
  // floor(0.3) - 1 = -1 and cmax = floor(0.7) + 1 = 1, so copies -1, 0 and 1 are tested.
  const double cmin = std::floor((lo + period / 2.0) / period) - 1.0;
  const double cmax = std::floor((hi + period / 2.0) / period) + 1.0;
  // The band spans a handful of periods; the step bound keeps a degenerate period from spinning.
  int steps = 0;
  for (double c = cmin; c <= cmax && out.count < max_visible_copies && steps < 4096; c += 1.0, ++steps) {
    // Shifts the band into the coordinates of copy c. The binary searches require `heights` to be
    // sorted ascending.
    const double a = lo - c * period;
    const double b = hi - c * period;
    const auto start = std::lower_bound(heights.begin(), heights.end(), a) - heights.begin();
    const auto end = std::upper_bound(heights.begin(), heights.end(), b) - heights.begin();
    // Only copies with at least one box in the band take a slot, so `count` counts non-empty
    // ranges.
    if (start < end) {
      out.copies[out.count++] = {static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end),
                                 static_cast<std::int64_t>(c)};
    }
  }
  return out;
}

}  // namespace portfolio

namespace portfolio {

void collect_visible_instances(CassettePart& part, const VisibleCopies& copies, double period) {
  part.visible_instances.clear();
  // `box_starts` holds one entry more than there are boxes: box b's instances run from entry b to
  // entry b + 1.
  const std::size_t boxes = part.box_starts.empty() ? 0 : part.box_starts.size() - 1;
  for (std::size_t k = 0; k < copies.count; ++k) {
    const VisibleCopy& copy = copies.copies[k];
    // A range that is empty or that reaches past the boxes is skipped rather than read out of
    // bounds.
    if (copy.start >= copy.end || copy.end > boxes) continue;
    const std::uint64_t first = part.box_starts[copy.start];
    const std::uint64_t last = std::min<std::uint64_t>(part.box_starts[copy.end], part.instances.size());
    const float lift = static_cast<float>(static_cast<double>(copy.copy) * period);
    for (std::uint64_t i = first; i < last; ++i) {
      SceneInstance instance = part.instances[i];
      // Raises the copied instance by the copy's height offset, leaving the stored instance
      // unchanged.
      instance.model.m[13] += lift;
      part.visible_instances.push_back(instance);
    }
  }
}

void collect_pick_candidates(const VisibleCopies& copies, double period, std::vector<PickCandidate>& candidates) {
  candidates.clear();
  for (std::size_t i = 0; i < copies.count; ++i) {
    const VisibleCopy& copy = copies.copies[i];
    const double offset = static_cast<double>(copy.copy) * period;
    // One candidate for each box in the range, carrying its copy's height offset for picking.
    for (std::uint64_t box = copy.start; box < copy.end; ++box) candidates.push_back({box, offset});
  }
}

}  // namespace portfolio
