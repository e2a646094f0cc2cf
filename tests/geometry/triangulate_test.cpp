/*
 * Checks triangulate, which takes one point list holding the outer ring followed by every hole
 * ring, plus each hole's start index, and returns index triangles or nothing. Fixed and random
 * polygons are used, of either winding and with collinear and repeated points. The triangles must
 * turn counter-clockwise, and their areas must add up to the outer area less the holes. Every grid
 * sample inside the polygon must fall in exactly one triangle and every other sample in none. Bad
 * input must give no result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "utils/cassette.hpp"
#include "utils/triangulate.hpp"

namespace portfolio {
namespace {

using Ring = std::vector<Vec2d>;

struct Polygon {
  std::string name;
  Ring outer;
  std::vector<Ring> holes;
};

// Signed shoelace area: positive for a counter-clockwise ring, negative for a clockwise one. j
// trails i, so the closing edge from the last point to the first is counted.
double ring_area(const Ring& r) {
  double sum = 0;
  for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) sum += r[j].x * r[i].y - r[i].x * r[j].y;
  return sum / 2;
}

// Signed area of the triangle: positive when a, b, c turn counter-clockwise and zero when they are
// collinear.
double triangle_area(Vec2d a, Vec2d b, Vec2d c) { return ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2; }

// Even-odd test. It toggles for each edge that straddles p's y and crosses the horizontal line to
// the right of p. The straddle check keeps the division's denominator from being zero.
bool inside_ring(const Ring& r, Vec2d p) {
  bool in = false;
  for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
    if ((r[i].y > p.y) != (r[j].y > p.y) &&
        p.x < (r[j].x - r[i].x) * (p.y - r[i].y) / (r[j].y - r[i].y) + r[i].x) {
      in = !in;
    }
  }
  return in;
}

// Reversing the point order flips the winding.
Ring reversed(Ring r) { return {r.rbegin(), r.rend()}; }
Ring from_floats(const std::vector<Vec2>& ring) {
  Ring out;
  for (const Vec2 p : ring) out.push_back({p.x, p.y});
  return out;
}
// Makes n evenly spaced points. With counter_clockwise false the angles run downward, which gives
// a clockwise ring.
Ring circle(double cx, double cy, double r, int n, bool counter_clockwise = true) {
  Ring out;
  for (int i = 0; i < n; ++i) {
    const double a = (counter_clockwise ? 2 : -2) * std::numbers::pi * i / n;
    out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return out;
}
// Counter-clockwise when x0 < x1 and y0 < y1.
Ring rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

std::vector<Polygon> polygons() {
  std::vector<Polygon> list;
  list.push_back({"square", rect(0, 0, 1, 1), {}});
  list.push_back({"clockwise square", reversed(rect(0, 0, 1, 1)), {}});
  list.push_back({"square with hole", rect(0, 0, 10, 10), {rect(3, 3, 6, 7)}});
  // Both the outer ring and the hole are clockwise, so the result must not depend on input
  // winding.
  list.push_back({"clockwise both", reversed(rect(0, 0, 10, 10)), {reversed(rect(3, 3, 6, 7))}});
  // Collinear points along the edges and repeated points.
  list.push_back({"collinear and repeated",
                  {{0, 0}, {1, 0}, {2, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 3}, {1.5, 3}, {0, 3}, {0, 1.5}},
                  {{{1, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 1.5}, {2, 1}}}});
  // Five one-unit teeth on a one-unit base, with a reflex corner at the foot of every gap.
  list.push_back({"comb",
                  {{0, 0}, {9, 0}, {9, 5}, {8, 5}, {8, 1}, {7, 1}, {7, 5}, {6, 5}, {6, 1}, {5, 1}, {5, 5}, {4, 5},
                   {4, 1}, {3, 1}, {3, 5}, {2, 5}, {2, 1}, {1, 1}, {1, 5}, {0, 5}},
                  {}});
  Ring star;
  for (int i = 0; i < 10; ++i) {
    // Ten points 36 degrees apart, alternating between radius 5 and radius 2, form a five-pointed
    // star.
    const double a = std::numbers::pi * i / 5, r = i % 2 ? 2 : 5;
    star.push_back({r * std::cos(a), r * std::sin(a)});
  }
  list.push_back({"star with hole", star, {circle(0, 0, 1, 12, false)}});
  list.push_back({"L with two holes", {{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}},
                  {rect(1, 1, 3, 3), circle(2, 7, 1, 9)}});
  list.push_back({"holes in a row", rect(0, 0, 20, 4), {rect(1, 1, 3, 3), rect(5, 1, 7, 3), rect(9, 1, 11, 3), rect(13, 1, 15, 3)}});
  list.push_back({"shell outline", from_floats(shell_outline()), {circle(-21.3, 3.4, 6.6, 24), circle(21.3, 3.4, 6.6, 24)}});
  list.push_back({"hub ring", circle(0, 0, 10.8, 64), {from_floats(hub_tooth_hole())}});
  // Random star-shaped rings (some with repeated and collinear points) around a hole.
  Mulberry32 rng{scene_seed};
  for (int k = 0; k < 40; ++k) {
    Ring ring;
    const int n = 5 + static_cast<int>(rng.next() * 40);
    double min_radius = 1e9;
    for (int i = 0; i < n; ++i) {
      // Each angle is shifted inside its own 2π/n step by at most 0.8 of a step, so the points
      // keep their order around the origin.
      const double a = 2 * std::numbers::pi * (i + rng.next() * 0.8) / n;
      const double r = 2 + rng.next() * 8;
      min_radius = std::min(min_radius, r);
      ring.push_back({r * std::cos(a), r * std::sin(a)});
      // About one vertex in ten is followed by a copy of itself, which makes a zero-length edge.
      if (rng.next() < 0.1) ring.push_back(ring.back());
    }
    std::vector<Ring> holes;
    // Even k gets a circular hole whose radius is 0.3 of the smallest vertex radius, with 3 to 9
    // points. It is counter-clockwise when k is a multiple of 4 and clockwise otherwise.
    if (k % 2 == 0) holes.push_back(circle(0.1, -0.2, min_radius * 0.3, 3 + k % 7, k % 4 == 0));
    list.push_back({"random " + std::to_string(k), k % 3 == 0 ? reversed(ring) : ring, holes});
  }
  return list;
}

TEST(Triangulate, CoversExactlyThePolygon) {
  for (const Polygon& polygon : polygons()) {
    SCOPED_TRACE(polygon.name);
    // Holes are appended after the outer ring, and starts records where each one begins. For
    // "square with hole", points 0 to 3 are the outer ring, starts is {4}, and the expected area
    // is 100 − 12 = 88.
    std::vector<Vec2d> points = polygon.outer;
    std::vector<std::size_t> starts;
    double expected = std::abs(ring_area(polygon.outer));
    for (const Ring& hole : polygon.holes) {
      starts.push_back(points.size());
      points.insert(points.end(), hole.begin(), hole.end());
      expected -= std::abs(ring_area(hole));
    }
    const auto triangles = triangulate(points, starts);
    ASSERT_TRUE(triangles.has_value());
    double sum = 0;
    for (const Triangle& t : *triangles) {
      for (const std::uint32_t i : t) ASSERT_LT(i, points.size());
      const double area = triangle_area(points[t[0]], points[t[1]], points[t[2]]);
      // A positive signed area means every output triangle turns counter-clockwise, whatever the
      // input winding.
      EXPECT_GT(area, 0.0) << "inverted or flat triangle";
      sum += area;
    }
    // The tolerance scales with the area, but never drops below 1e-9.
    EXPECT_NEAR(sum, expected, 1e-9 * std::max(1.0, expected));

    // Every sample inside the polygon lies in exactly one triangle, every other in none.
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const Vec2d p : polygon.outer) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    constexpr int grid = 57;
    for (int gy = 0; gy < grid; ++gy) {
      for (int gx = 0; gx < grid; ++gx) {
        // The strict > 0 tests below count a sample lying on an edge as in no triangle. Odd
        // fractions of each cell keep the samples off the whole-number edges of the test shapes.
        const Vec2d p{x0 + (x1 - x0) * (gx + 0.4137) / grid, y0 + (y1 - y0) * (gy + 0.5871) / grid};
        bool in = inside_ring(polygon.outer, p);
        for (const Ring& hole : polygon.holes) in = in && !inside_ring(hole, p);
        int covering = 0;
        for (const Triangle& t : *triangles) {
          const Vec2d a = points[t[0]], b = points[t[1]], c = points[t[2]];
          if (triangle_area(a, b, p) > 0 && triangle_area(b, c, p) > 0 && triangle_area(c, a, p) > 0) ++covering;
        }
        ASSERT_EQ(covering, in ? 1 : 0) << "at (" << p.x << ", " << p.y << ")";
      }
    }
  }
}

// Each call must give no result. The inputs are: only two points, a NaN coordinate, three
// collinear points with zero area, a hole start equal to the point count, and hole starts that go
// down.
TEST(Triangulate, RefusesBadInput) {
  const std::vector<Vec2d> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<Vec2d> with_nan{{0, 0}, {1, 0}, {std::nan(""), 1}, {0, 1}};
  const std::vector<Vec2d> line{{0, 0}, {1, 0}, {2, 0}};
  const std::vector<std::size_t> none;
  const std::vector<std::size_t> out_of_range{4};
  const std::vector<std::size_t> descending{3, 2};
  EXPECT_FALSE(triangulate(std::span(square).first(2), none).has_value());
  EXPECT_FALSE(triangulate(with_nan, none).has_value());
  EXPECT_FALSE(triangulate(line, none).has_value());
  EXPECT_FALSE(triangulate(square, out_of_range).has_value());
  EXPECT_FALSE(triangulate(square, descending).has_value());
}

}  // namespace
}  // namespace portfolio
