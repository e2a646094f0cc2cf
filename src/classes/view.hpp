// The camera that looks at the tower, the three core light points, and the repetitions of the
// pile that fall in view. The pile is built once with a vertical period; the tower is drawn as
// an endless column by repeating its boxes at whole multiples of that period.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "utils/math.hpp"

namespace portfolio {

// The camera's outputs, read by the renderer, picking and the tracker.
struct CameraOutputs {
  Vec3 eye{0.0f, 0.0f, 2.3f};
  Mat4 projection = Mat4::identity();
  Mat4 view = Mat4::identity();
  Mat4 view_projection = Mat4::identity();
  float base_height = 0.0f;  // tower height plus the slow vertical drift
  float yaw = 0.0f;          // the tower yaw handed to the renderer
  Vec3 core_points[3]{};
};

struct CameraInput {
  float dt = 0.0f;             // seconds, clamped to 0.1 inside
  float motion_clock = 0.0f;   // seconds
  float motion_factor = 1.0f;  // 0.35 under reduced motion
  float height = 0.0f;         // tower height after easing
  float yaw = 0.0f;
  Vec2 pointer_ndc;            // this frame's pointer in device coordinates
  float camera_sway = 1.0f;
  std::uint32_t render_width = 1;
  std::uint32_t render_height = 1;
};

// Smooths the pointer (`pointer_smoothed`, kept by the caller) and places the camera.
void update_camera(CameraOutputs& camera, Vec2& pointer_smoothed, const CameraInput& input);

// Half the height of the band of the tower kept in view around the camera base height.
inline constexpr float visible_band = 1.7089112f;
inline constexpr std::size_t max_visible_copies = 8;

struct VisibleCopy {
  std::uint64_t start = 0;  // first box index
  std::uint64_t end = 0;    // one past the last box index
  std::int64_t copy = 0;    // the copy is drawn copy x period higher
  bool operator==(const VisibleCopy&) const = default;
};

struct VisibleCopies {
  std::array<VisibleCopy, max_visible_copies> copies{};
  std::size_t count = 0;
  bool operator==(const VisibleCopies& other) const {
    if (count != other.count) return false;
    for (std::size_t i = 0; i < count; ++i)
      if (!(copies[i] == other.copies[i])) return false;
    return true;
  }
};

// The copies of the pile (box heights sorted ascending, period P) that meet the band around the
// camera base height, in ascending copy number, at most eight.
VisibleCopies find_visible_copies(std::span<const double> heights, double period, float base_height);

}  // namespace portfolio

namespace portfolio {

struct CassettePart;
struct PickCandidate;

// Refills `candidates` with every box of every copy, in copy order, each with its copy's offset
// (copy x period). The list keeps its capacity.
void collect_pick_candidates(const VisibleCopies& copies, double period, std::vector<PickCandidate>& candidates);

// Refills `part.visible_instances` with the instances of boxes start..end of every copy, in
// order, each lifted by copy x period. The list keeps its capacity between rebuilds.
void collect_visible_instances(CassettePart& part, const VisibleCopies& copies, double period);

}  // namespace portfolio
