#include "utils/pile.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace portfolio {
namespace {

constexpr double golden_angle = 2.399963229728653;
constexpr std::uint64_t base_box_count = 12;
constexpr double drop_step = 0.01;
constexpr double neighbour_band = 1.2;  // only boxes this close in height can touch a candidate

// Rotations are composed as quaternions (w, x, y, z) so that four nested turns stay orthonormal.
struct Quat {
  double w = 1, x = 0, y = 0, z = 0;
};

Quat operator*(const Quat& a, const Quat& b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
Quat turn_x(double a) { return {std::cos(a / 2), std::sin(a / 2), 0, 0}; }
Quat turn_y(double a) { return {std::cos(a / 2), 0, std::sin(a / 2), 0}; }
Quat turn_z(double a) { return {std::cos(a / 2), 0, 0, std::sin(a / 2)}; }

// Rotation matrix of a unit quaternion, columns = images of the local axes.
Mat4d rotation_matrix(const Quat& q) {
  const double x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
  const double xx = q.x * x2, xy = q.x * y2, xz = q.x * z2;
  const double yy = q.y * y2, yz = q.y * z2, zz = q.z * z2;
  const double wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
  return Mat4d::from_columns({1 - (yy + zz), xy + wz, xz - wy, 0}, {xy - wz, 1 - (xx + zz), yz + wx, 0},
                             {xz + wy, yz - wx, 1 - (xx + yy), 0}, {0, 0, 0, 1});
}

Vec3d axis_of(const Mat4d& m, int c) {
  const Vec4d v = m.column(c);
  return normalize(Vec3d{v.x, v.y, v.z});
}

// Half the box's extent along world y.
double vertical_half_extent(const OrientedBox& box) {
  double h = 0;
  for (std::size_t i = 0; i < 3; ++i) h += box.half_extents[i] * std::abs(box.axes[i].y);
  return h;
}

struct Candidate {
  Mat4d rotation;
  OrientedBox box;
  double half_height = 0;  // vertical half extent
};

// Whether the candidate, centred at height y, is below the floor or inside a placed box.
bool blocked_at(Candidate& candidate, double y, const std::vector<OrientedBox>& placed) {
  if (y < candidate.half_height) return true;
  candidate.box.centre.y = y;
  for (const OrientedBox& other : placed) {
    if (std::abs(other.centre.y - y) >= neighbour_band) continue;
    if (obb_overlap(candidate.box, other, 0.0)) return true;
  }
  return false;
}

// Lowers the candidate from above the pile in 0.01 steps to the first blocked height, then
// narrows the contact by bisection; returns the lowest free height found.
double drop_height(Candidate& candidate, double top, const std::vector<OrientedBox>& placed) {
  const double start = top + 0.3;
  const double h = candidate.half_height;
  double free = start;
  double blocked = start - drop_step;
  if (!(start - drop_step < h)) {
    for (std::uint64_t k = 1;; ++k) {
      const double y = start - static_cast<double>(k) * drop_step;
      if (blocked_at(candidate, y, placed)) {
        blocked = y;
        break;
      }
      free = y;
      if (y - drop_step < h) {
        blocked = y - drop_step;
        break;
      }
    }
  }
  for (int step = 0; step < 8; ++step) {
    const double mid = (free + blocked) / 2;
    if (blocked_at(candidate, mid, placed)) {
      blocked = mid;
    } else {
      free = mid;
    }
  }
  return free;
}

// Key under which doubles sort in IEEE total order as unsigned integers.
std::uint64_t total_order_key(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  return (bits & 0x8000000000000000ull) ? ~bits : (bits | 0x8000000000000000ull);
}

struct Draws {
  std::array<double, 14> r{};  // the draws after the candidates, in order
  double mid_grey = 0;         // the extra draw of a mid-grey shell
};

void fill_record(PileBox& record, const Draws& d) {
  const double selector = d.r[0];
  double grey;
  if (selector < 0.55) {
    grey = 0.9 + d.r[1] * 0.09999999999999998;
  } else if (selector < 0.85) {
    grey = 0.25 + d.mid_grey * 0.15000000000000002;
  } else {
    grey = 0.12;
  }
  record.shell_grey = static_cast<float>(grey);
  for (std::size_t k = 0; k < 5; ++k) {
    const double shade_selector = d.r[2 + 2 * k];
    const double value = d.r[3 + 2 * k];
    record.shades[k] = static_cast<float>(shade_selector < 0.7 ? 0.4 + value * 0.6 : value * 0.12);
  }
  record.hub_grey = d.r[12] < 0.75 ? 0.5f : 0.06f;
  // The two packs share a fixed amount of tape: their squared radii always sum to 872.89 mm^2.
  const float split = static_cast<float>(0.05 + d.r[13] * 0.8999999999999999);
  record.left_pack_radius = std::sqrt((1.0f - split) * 639.61f + 116.64f);
  record.right_pack_radius = std::sqrt(split * 639.61f + 116.64f);
}

// The lowest stacking distance at which the pile and its copy lifted by it do not overlap.
double stacking_period(const std::vector<PileBox>& boxes) {
  double lowest = boxes.front().height, highest = lowest, max_half = 0;
  for (const PileBox& b : boxes) {
    lowest = std::min(lowest, b.height);
    highest = std::max(highest, b.height);
    max_half = std::max(max_half, vertical_half_extent(b.box));
  }
  double period = (highest - lowest) + 2 * max_half;
  for (;;) {
    const double previous = period;
    period -= drop_step;
    if (!(period > 0)) return previous;  // a box always meets itself before this
    for (const PileBox& a : boxes) {
      for (const PileBox& b : boxes) {
        if (std::abs(b.height + period - a.height) >= 2 * max_half) continue;
        if (obb_overlap(a.box, b.box, period)) return previous;
      }
    }
  }
}

}  // namespace

bool obb_overlap(const OrientedBox& a, const OrientedBox& b, double dy) {
  const Vec3d d = Vec3d{b.centre.x, b.centre.y + dy, b.centre.z} - a.centre;
  const auto separated_on = [&](Vec3d axis) {
    const double length_squared = dot(axis, axis);
    if (length_squared < 1e-8) return false;  // parallel edges: covered by the face axes
    const Vec3d n = axis * (1.0 / std::sqrt(length_squared));
    double ra = 0, rb = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      ra += a.half_extents[i] * std::abs(dot(n, a.axes[i]));
      rb += b.half_extents[i] * std::abs(dot(n, b.axes[i]));
    }
    return std::abs(dot(d, n)) > ra + rb;
  };
  for (std::size_t i = 0; i < 3; ++i) {
    if (separated_on(a.axes[i]) || separated_on(b.axes[i])) return false;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      if (separated_on(cross(a.axes[i], b.axes[j]))) return false;
    }
  }
  return true;
}

Pile build_pile(Mulberry32& rng, std::uint64_t count) {
  Pile pile;
  pile.boxes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 16)));
  std::vector<OrientedBox> placed;
  double theta = rng.next() * 2 * std::numbers::pi;
  double top = 0;

  for (std::uint64_t i = 0; i < base_box_count || i - base_box_count < count; ++i) {
    theta += rng.next() * 0.7 - 0.35 + golden_angle;
    const double radius = rng.next() * 0.2 + 0.42;
    const double x = radius * std::cos(theta);
    const double z = radius * std::sin(theta);
    const bool flip = rng.next() < 0.5;

    // Flat, long side pointing away from the axis: local x -> (cos, 0, sin), y -> (sin, 0, -cos).
    const Quat base = turn_y(-theta) * turn_x(-std::numbers::pi / 2);
    Candidate best;
    double best_y = 0;
    for (int c = 0; c < 4; ++c) {
      const double j1 = rng.next() * 0.9 - 0.45;
      const double j2 = rng.next() * 0.6 - 0.3;
      const double j3 = rng.next() * 0.6 - 0.3;
      Quat q = base * turn_x(j1) * turn_y(j2) * turn_z(j3);
      if (flip) q = q * turn_x(std::numbers::pi);
      Candidate candidate;
      candidate.rotation = rotation_matrix(q);
      for (int a = 0; a < 3; ++a) {
        candidate.box.axes[static_cast<std::size_t>(a)] = axis_of(candidate.rotation, a);
      }
      candidate.box.centre = {x, 0, z};
      candidate.box.half_extents = case_half_extents;
      candidate.half_height = vertical_half_extent(candidate.box);
      const double y = drop_height(candidate, top, placed);
      if (c == 0 || y < best_y) {
        best = candidate;
        best_y = y;
      }
    }
    best.box.centre.y = best_y;
    placed.push_back(best.box);
    top = std::max(top, best_y + best.half_height);

    if (i < base_box_count) continue;
    Draws draws;
    for (double& r : draws.r) r = rng.next();
    if (draws.r[0] >= 0.55 && draws.r[0] < 0.85) draws.mid_grey = rng.next();

    PileBox record;
    record.placement = best.rotation;
    record.placement.set_column(3, {x, best_y, z, 1});
    record.box = best.box;
    record.project_index = i - base_box_count;
    record.height = best_y;
    fill_record(record, draws);
    pile.boxes.push_back(record);
  }

  if (pile.boxes.empty()) {
    pile.period = 2 * case_half_extents[0];
    return pile;
  }
  pile.period = stacking_period(pile.boxes);

  double lowest = pile.boxes.front().height, highest = lowest;
  for (const PileBox& b : pile.boxes) {
    lowest = std::min(lowest, b.height);
    highest = std::max(highest, b.height);
  }
  const double shift = -(lowest + highest) / 2;
  for (PileBox& b : pile.boxes) {
    b.height += shift;
    b.box.centre.y += shift;
    b.placement(1, 3) += shift;
  }
  std::stable_sort(pile.boxes.begin(), pile.boxes.end(), [](const PileBox& a, const PileBox& b) {
    return total_order_key(a.height) < total_order_key(b.height);
  });
  return pile;
}

}  // namespace portfolio
