#include "classes/tower.hpp"

#include <cmath>
#include <limits>

namespace portfolio {

std::optional<PickCandidate> Tower::pick(const PickView& view, std::span<const PileBox> boxes,
                                         std::span<const PickCandidate> candidates) {
  if (candidates.empty()) return std::nullopt;

  // The point halfway into the depth range under the pointer, in world space.
  const Vec4 far = inverse(view.view_projection) * Vec4{view.pointer_ndc.x, view.pointer_ndc.y, 0.5f, 1.0f};
  const Vec3 world{far.x / far.w, far.y / far.w, far.z / far.w};
  // Into the tower's frame: undo its turn about y.
  const Mat4 undo_yaw = rotation_y(-view.yaw);
  const Vec3 origin_f = transform_direction(undo_yaw, view.eye);
  const Vec3 direction_f = normalize(transform_direction(undo_yaw, world) - origin_f);
  const Vec3d origin = vec_cast<double>(origin_f);
  const Vec3d direction = vec_cast<double>(direction_f);

  std::optional<PickCandidate> best;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const PickCandidate& candidate : candidates) {
    if (candidate.box_index >= boxes.size()) continue;
    const OrientedBox& box = boxes[static_cast<std::size_t>(candidate.box_index)].box;
    const Vec3d c{box.centre.x - origin.x, box.centre.y + candidate.copy_offset - origin.y, box.centre.z - origin.z};
    double t_near = 0.0;
    double t_far = std::numeric_limits<double>::infinity();
    bool hit = true;
    for (std::size_t i = 0; i < 3 && hit; ++i) {
      const double e = dot(box.axes[i], c);
      const double f = dot(box.axes[i], direction);
      const double h = box.half_extents[i];
      if (std::abs(f) < 1e-8) {
        hit = std::abs(e) <= h;  // parallel to the slab: inside it or never (NaN: never)
        continue;
      }
      const double t1 = (e - h) / f, t2 = (e + h) / f;
      const double lo = std::fmin(t1, t2), hi = std::fmax(t1, t2);
      // fmax and fmin keep the other operand when one is NaN.
      t_near = std::fmax(t_near, lo);
      t_far = std::fmin(t_far, hi);
      hit = !(t_near > t_far);
    }
    if (hit && t_near < best_distance) {
      best_distance = t_near;
      best = candidate;
    }
  }
  return best;
}

}  // namespace portfolio
