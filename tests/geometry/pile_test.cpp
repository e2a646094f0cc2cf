/*
 * Tests build_pile, which draws a pile of oriented cassette boxes from a Mulberry32 stream, and
 * obb_overlap, which tests two oriented boxes with the second lifted by dy. The pile must be
 * deterministic for a given seed and consume an exact number of draws, so that later users of the
 * same generator see a fixed state. Its records must be sorted by height and centred on zero, and
 * no two boxes may touch. Its period must be the lowest lift at which a copy of the pile sits
 * above the original without collision.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "utils/pile.hpp"

namespace portfolio {
namespace {

// The axes are the unit vectors along x, y and z.
OrientedBox axis_box(Vec3d centre, std::array<double, 3> half) {
  return {.axes = {Vec3d{1, 0, 0}, Vec3d{0, 1, 0}, Vec3d{0, 0, 1}}, .centre = centre, .half_extents = half};
}

// Counts the draws between two generator states (the state steps by a fixed increment).
std::uint64_t draws_between(std::uint32_t from, std::uint32_t to) {
  Mulberry32 rng{from};
  std::uint64_t n = 0;
  // The 100000 cap stops the loop when to is never reached, returning 100000 instead of hanging.
  while (rng.state != to && n < 100000) {
    rng.next_u32();
    ++n;
  }
  return n;
}

// The draws the layout should take: fixed ones plus one per mid-grey shell, replayed here from
// the same stream without any geometry.
std::uint64_t expected_draws(std::uint32_t seed, std::uint64_t count) {
  Mulberry32 rng{seed};
  // 1 + 12 × 15 = 181 draws happen before any box. Each box then takes 15 draws, a selector and 13
  // more (29 in all), plus one extra when the selector lands in [0.55, 0.85). For a count of 0 the
  // total is 181.
  std::uint64_t n = 1 + 12 * 15;
  for (int i = 0; i < 1 + 12 * 15; ++i) rng.next();
  for (std::uint64_t b = 0; b < count; ++b) {
    for (int i = 0; i < 15; ++i) rng.next();
    const double selector = rng.next();
    for (int i = 0; i < 13; ++i) rng.next();
    n += 29;
    if (selector >= 0.55 && selector < 0.85) {
      rng.next();
      ++n;
    }
  }
  return n;
}

TEST(Pile, SameSeedSamePileAndState) {
  Mulberry32 a{scene_seed}, b{scene_seed};
  const Pile first = build_pile(a, 24);
  const Pile second = build_pile(b, 24);
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(first.period, second.period);
  ASSERT_EQ(first.boxes.size(), 24u);
  ASSERT_EQ(second.boxes.size(), 24u);
  for (std::size_t i = 0; i < first.boxes.size(); ++i) {
    const PileBox &x = first.boxes[i], &y = second.boxes[i];
    EXPECT_EQ(x.placement, y.placement) << i;
    EXPECT_EQ(x.box.centre, y.box.centre) << i;
    EXPECT_EQ(x.box.axes, y.box.axes) << i;
    EXPECT_EQ(x.project_index, y.project_index) << i;
    EXPECT_EQ(x.height, y.height) << i;
    EXPECT_EQ(x.shades, y.shades) << i;
    EXPECT_EQ(x.left_pack_radius, y.left_pack_radius) << i;
    EXPECT_EQ(x.shell_grey, y.shell_grey) << i;
    EXPECT_EQ(x.hub_grey, y.hub_grey) << i;
  }
}

TEST(Pile, AdvancesTheGeneratorByTheDocumentedDraws) {
  // A count of zero checks the fixed draws on their own.
  for (const std::uint64_t count : {0u, 1u, 7u, 24u}) {
    Mulberry32 rng{scene_seed};
    build_pile(rng, count);
    EXPECT_EQ(draws_between(scene_seed, rng.state), expected_draws(scene_seed, count)) << count;
  }
}

TEST(Pile, RecordsAreSortedCentredAndInRange) {
  Mulberry32 rng{scene_seed};
  const Pile pile = build_pile(rng, 24);
  ASSERT_FALSE(pile.boxes.empty());
  EXPECT_TRUE(std::is_sorted(pile.boxes.begin(), pile.boxes.end(),
                             [](const PileBox& a, const PileBox& b) { return a.height < b.height; }));
  // Heights ascend, and the lowest is the negation of the highest, so the pile is centred
  // vertically on zero.
  EXPECT_NEAR(pile.boxes.front().height, -pile.boxes.back().height, 1e-12);
  EXPECT_GT(pile.period, 0.0);

  std::vector<bool> seen(24, false);
  for (const PileBox& b : pile.boxes) {
    ASSERT_LT(b.project_index, 24u);
    EXPECT_FALSE(seen[b.project_index]);
    seen[b.project_index] = true;
    EXPECT_EQ(b.box.centre.y, b.height);
    // placement(1, 3) is the y translation, which must match the recorded height and the box
    // centre.
    EXPECT_EQ(b.placement(1, 3), b.height);
    EXPECT_EQ(b.placement(3, 3), 1.0);
    for (std::size_t a = 0; a < 3; ++a) EXPECT_NEAR(length(b.box.axes[a]), 1.0, 1e-12);
    EXPECT_NEAR(dot(b.box.axes[0], b.box.axes[1]), 0.0, 1e-12);
    // Same wound tape in both packs.
    EXPECT_NEAR(b.left_pack_radius * b.left_pack_radius + b.right_pack_radius * b.right_pack_radius, 872.89f, 0.01f);
    // With r_l² + r_r² = 872.89, the smallest radius of 12.18 (148.35 squared) leaves 724.54 for
    // the other radius, whose root is the largest value, 26.92.
    EXPECT_GE(std::min(b.left_pack_radius, b.right_pack_radius), 12.18f);
    EXPECT_LE(std::max(b.left_pack_radius, b.right_pack_radius), 26.92f);
    EXPECT_TRUE(b.hub_grey == 0.5f || b.hub_grey == 0.06f);
    EXPECT_TRUE((b.shell_grey >= 0.9f && b.shell_grey <= 1.0f) || (b.shell_grey >= 0.25f && b.shell_grey <= 0.4f) ||
                b.shell_grey == 0.12f);
    for (const float shade : b.shades) EXPECT_TRUE(shade >= 0.0f && shade <= 1.0f);
    // Resting cases never sink through the floor or into each other.
    for (const PileBox& other : pile.boxes) {
      if (&other == &b) continue;
      // obb_overlap counts touching as overlap, so resting boxes must keep a strictly positive
      // gap.
      EXPECT_FALSE(obb_overlap(b.box, other.box, 0.0)) << b.project_index << " " << other.project_index;
    }
  }
}

TEST(Pile, PeriodIsTheLowestCollisionFreeStack) {
  Mulberry32 rng{scene_seed};
  const Pile pile = build_pile(rng, 24);
  const auto stack_overlaps = [&](double dy) {
    for (const PileBox& a : pile.boxes) {
      for (const PileBox& b : pile.boxes) {
        if (obb_overlap(a.box, b.box, dy)) return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(stack_overlaps(pile.period));
  // The overlap at period − 0.01 shows the period is minimal to within 0.01. The pairs include
  // each box against its own lifted copy.
  EXPECT_TRUE(stack_overlaps(pile.period - 0.01));
}

TEST(Pile, EmptyPileHasUsablePeriod) {
  Mulberry32 rng{scene_seed};
  const Pile pile = build_pile(rng, 0);
  EXPECT_TRUE(pile.boxes.empty());
  EXPECT_GT(pile.period, 0.0);
}

TEST(ObbOverlap, Cases) {
  const OrientedBox unit = axis_box({0, 0, 0}, {1, 1, 1});
  const double s = std::sqrt(0.5);
  // This is a unit box turned 45° about z, whose corners reach √2 ≈ 1.414 along x and y.
  const OrientedBox diamond{.axes = {Vec3d{s, s, 0}, Vec3d{-s, s, 0}, Vec3d{0, 0, 1}},
                            .centre = {0, 0, 0},
                            .half_extents = {1, 1, 1}};
  struct Case {
    const char* name;
    OrientedBox a, b;
    double dy;
    bool overlap;
  };
  // In "diamond corner gap" the small box spans 1.3 to 2.3 on x and y, overlapping the diamond's
  // 1.414 reach on both world axes. Along the diamond's axis (s, s), though, its centre projects
  // to 1.8 × √2 ≈ 2.55 with radius 0.71, so it starts at 1.84, beyond the diamond's half extent of
  // 1. At 1.2 it starts at 0.99, so the boxes meet.
  const Case cases[] = {
      {"inside", unit, axis_box({0.1, 0.1, 0}, {0.2, 0.2, 0.2}), 0.0, true},
      {"touching faces", unit, axis_box({2, 0, 0}, {1, 1, 1}), 0.0, true},
      {"apart", unit, axis_box({2.001, 0, 0}, {1, 1, 1}), 0.0, false},
      {"lifted apart", unit, unit, 2.5, false},
      {"lifted touching", unit, unit, 2.0, true},
      {"lifted into", axis_box({0, 3, 0}, {1, 1, 1}), unit, 2.5, true},
      // Separated only along a face normal of the turned box.
      {"diamond corner gap", diamond, axis_box({1.8, 1.8, 0}, {0.5, 0.5, 0.5}), 0.0, false},
      {"diamond corner in", diamond, axis_box({1.2, 1.2, 0}, {0.5, 0.5, 0.5}), 0.0, true},
  };
  for (const Case& c : cases) EXPECT_EQ(obb_overlap(c.a, c.b, c.dy), c.overlap) << c.name;
}

}  // namespace
}  // namespace portfolio
