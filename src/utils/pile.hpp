// The tower's pile: one cassette case per project dropped onto a golden-angle spiral, resting on
// the floor or on earlier cases, plus the vertical period at which the pile stacks on itself.
// Deterministic from the caller's mulberry32 state, which it advances by a fixed count of draws.
//
// Main thread, once at start-up; pure computation, no failure.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "utils/math.hpp"

namespace portfolio {

// A box with its local axes (unit vectors in world space), centre and half extents.
struct OrientedBox {
  std::array<Vec3d, 3> axes;  // local x, y, z
  Vec3d centre;
  std::array<double, 3> half_extents{};
};

// The half extents of every cassette case (scene units): 100.48 x 63.88 x 12.08 mm.
inline constexpr std::array<double, 3> case_half_extents{
    static_cast<double>(0.5024f), static_cast<double>(0.3194f), static_cast<double>(0.0604f)};

struct PileBox {
  Mat4d placement;           // rotation in the upper 3 x 3, translation in column 3
  OrientedBox box;           // the case at the same placement
  float left_pack_radius{};  // millimetres, tape wound on the left hub
  float right_pack_radius{};
  std::uint64_t project_index{};
  double height{};            // resting centre y after centring; the sort key
  std::array<float, 5> shades{};  // light-leak greys
  float hub_grey{};
  float shell_grey{};
};

// The emitted boxes ascending by height, and the period (scene units) at which a copy of the
// pile can be stacked on it without the two interpenetrating.
struct Pile {
  std::vector<PileBox> boxes;
  double period = 0.0;
};

// Builds the pile of `count` projects from `rng`'s state and leaves it advanced by
// 1 + 12 x 15 + count x 29 draws, plus one per box whose shell grey is a mid grey.
// An empty pile has the period of one case's longest side (never 0, so it can be divided by).
Pile build_pile(Mulberry32& rng, std::uint64_t count);

// Whether a and b, b lifted by dy along y, overlap (separating axes; touching overlaps).
bool obb_overlap(const OrientedBox& a, const OrientedBox& b, double dy);

}  // namespace portfolio
