// The painter's drawing rules: lines and caps, opacity, dash patterns and phase, outlines, orbit
// rings (envelope, points behind the camera, satellites) and the ring generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "classes/painter.hpp"

namespace portfolio {
namespace {

// Opaque white, for cases where colour does not matter.
constexpr Vec4 white{1, 1, 1, 1};

float length_of(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// A painter at the given scale on a 320 x 200 target, ready for pushes.
Painter fresh(float scale = 1.0f) {
  Painter p;
  p.begin_frame(scale, {320, 200});
  return p;
}

TEST(PainterLine, EndsAndCaps) {
  struct Case {
    const char* name;
    Vec2 a, b;
    float width;
    bool start_cap, end_cap;
    std::size_t instances;
    float length, height;
    Vec2 origin;
  };
  // A cap adds half the width at its end. For example, "both caps" at width 4 spans 10 + 2 + 2 =
  // 14 from (8, 8), and a zero-length line with caps becomes a 2 x 2 square at (9, 9).
  const Case cases[] = {
      {"coincident, no caps", {10, 10}, {10, 10}, 2, false, false, 0, 0, 0, {}},
      {"coincident, both caps", {10, 10}, {10, 10}, 2, true, true, 1, 2, 2, {9, 9}},
      {"horizontal, no caps", {10, 10}, {20, 10}, 2, false, false, 1, 10, 2, {10, 9}},
      {"horizontal, start cap", {10, 10}, {20, 10}, 2, true, false, 1, 11, 2, {9, 9}},
      {"horizontal, both caps", {10, 10}, {20, 10}, 4, true, true, 1, 14, 4, {8, 8}},
  };
  for (const Case& c : cases) {
    Painter p = fresh();
    p.line(c.a, c.b, white, c.width, c.start_cap, c.end_cap);
    ASSERT_EQ(p.instances.size(), c.instances) << c.name;
    if (c.instances == 0) continue;
    const PainterInstance& i = p.instances[0];
    // The instance's kind is stored in the first element of kind.
    EXPECT_EQ(i.kind[0], KIND_LINE) << c.name;
    EXPECT_NEAR(length_of(i.across), c.length, 1e-5) << c.name;
    EXPECT_NEAR(length_of(i.down), c.height, 1e-5) << c.name;
    EXPECT_NEAR(i.origin.x, c.origin.x, 1e-5) << c.name;
    EXPECT_NEAR(i.origin.y, c.origin.y, 1e-5) << c.name;
  }
}

TEST(PainterLine, ScaleMultipliesPositionsAndWidths) {
  // At scale 2, positions and widths are doubled: the origin is (20, 20 - 2 / 2) = (20, 19), with
  // length 20 and height 2.
  Painter p = fresh(2.0f);
  p.line({10, 10}, {20, 10}, white, 1, false, false);
  ASSERT_EQ(p.instances.size(), 1u);
  EXPECT_FLOAT_EQ(p.instances[0].origin.x, 20.0f);
  EXPECT_FLOAT_EQ(p.instances[0].origin.y, 19.0f);
  EXPECT_FLOAT_EQ(length_of(p.instances[0].across), 20.0f);
  EXPECT_FLOAT_EQ(length_of(p.instances[0].down), 2.0f);
}

TEST(Painter, OpacityZeroPushesNothing) {
  Painter p = fresh();
  // Every drawing call, image and video ones included, must push nothing at opacity 0.
  p.opacity = 0.0f;
  const Vec2 points[] = {{0, 0}, {50, 0}, {50, 50}};
  p.line({0, 0}, {10, 10}, white, 1, true, true);
  p.polyline(points, white, dash_patterns[1], 1, 0, true);
  p.frame({10, 10, 40, 30});
  p.frame({10, 10, 40, 30}, dash_patterns[2]);
  p.rect({0, 0, 10, 10}, white);
  p.disc({5, 5}, 4, white);
  p.circle({5, 5}, 4, 1, white);
  p.still({0, 0, 10, 10}, 0, 1);
  p.pixels({0, 0, 10, 10}, 0, 1);
  p.video({0, 0, 10, 10}, 0, 1);
  p.video_pixels({0, 0, 10, 10}, 0, 1);
  p.spotlight({5, 5}, 10, 20, {0, 0, 0, 0.7f});
  EXPECT_TRUE(p.instances.empty());
  p.opacity = 0.5f;
  p.rect({0, 0, 10, 10}, {1, 1, 1, 0.5f});
  ASSERT_EQ(p.instances.size(), 1u);
  // The colour alpha 0.5 times opacity 0.5 gives 0.25; clip.x of -1e9 shows that no clip was set.
  EXPECT_FLOAT_EQ(p.instances[0].color.w, 0.25f);
  EXPECT_FLOAT_EQ(p.instances[0].clip.x, -1e9f);
}

// The drawn pieces of a dashed polyline along the x axis, as (start, end) in logical units.
std::vector<std::pair<float, float>> pieces(const Painter& p) {
  // Only valid for uncapped horizontal pieces, whose extent along x is origin.x to origin.x +
  // across.x.
  std::vector<std::pair<float, float>> out;
  for (const PainterInstance& i : p.instances) out.emplace_back(i.origin.x, i.origin.x + i.across.x);
  return out;
}

TEST(PainterPolyline, DashPatternsAndPhase) {
  static constexpr float three_four[] = {3, 4};
  static constexpr float five[] = {5};
  struct Case {
    const char* name;
    DashPattern dashes;
    float phase;
    float length;
    std::vector<std::pair<float, float>> expected;
  };
  // The period is 7 for [3, 4]. Phase 5 is 2 into the gap of 4, so the first dash starts at 2.
  // Phase -1 wraps to 6, 3 into the gap, so the first dash starts at 1.
  const Case cases[] = {
      {"[3, 4] phase 5 starts 2 into the gap", three_four, 5, 20, {{2, 5}, {9, 12}, {16, 19}}},
      {"[3, 4] phase 0", three_four, 0, 10, {{0, 3}, {7, 10}}},
      {"[5] acts as [5, 5]", five, 0, 22, {{0, 5}, {10, 15}, {20, 22}}},
      {"negative phase -1 is phase 6", three_four, -1, 12, {{1, 4}, {8, 11}}},
  };
  for (const Case& c : cases) {
    Painter p = fresh();
    const Vec2 points[] = {{0, 0}, {c.length, 0}};
    p.polyline(points, white, c.dashes, 1, c.phase, false);
    const auto got = pieces(p);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(got[k].first, c.expected[k].first, 1e-4) << c.name << " piece " << k;
      EXPECT_NEAR(got[k].second, c.expected[k].second, 1e-4) << c.name << " piece " << k;
    }
  }
}

TEST(PainterPolyline, DashesCarryAcrossCornersAndCapsFollowEntries) {
  static constexpr float dashes[] = {6, 2};
  Painter p = fresh();
  const Vec2 points[] = {{0, 0}, {4, 0}, {4, 10}};
  // Width 2 makes each cap 1 long.
  p.polyline(points, white, dashes, 2, 0, true);
  // 4 drawn on the first segment (start cap only), the entry's last 2 on the second (end cap
  // only), a gap of 2, then a whole entry of 6 with both caps.
  ASSERT_EQ(p.instances.size(), 3u);
  EXPECT_NEAR(length_of(p.instances[0].across), 4 + 1, 1e-4);  // start cap only
  EXPECT_NEAR(length_of(p.instances[1].across), 2 + 1, 1e-4);  // end cap only
  EXPECT_NEAR(length_of(p.instances[2].across), 6 + 2, 1e-4);  // both caps
}

TEST(PainterPolyline, SolidSegmentsCapOnlyTheEnds) {
  Painter p = fresh();
  const Vec2 points[] = {{0, 0}, {10, 0}, {10, 10}};
  // Each segment is 10 + 1: only the polyline's own first and last ends are capped. A single point
  // draws nothing.
  p.polyline(points, white, {}, 2, 0, true);
  ASSERT_EQ(p.instances.size(), 2u);
  EXPECT_NEAR(length_of(p.instances[0].across), 11, 1e-4);
  EXPECT_NEAR(length_of(p.instances[1].across), 11, 1e-4);
  Painter q = fresh();
  q.polyline(std::span(points, 1), white, {}, 2, 0, true);
  EXPECT_TRUE(q.instances.empty());
}

TEST(PainterPolyline, DashedPiecesAreTheLinesBetweenTheirEnds) {
  static constexpr float three_four[] = {3, 4};
  static constexpr float one_three[] = {1, 3};
  static constexpr float six_two[] = {6, 2};
  static constexpr float dots[] = {0, 2};
  // Three entries cannot alternate on and off, so the pattern is read twice over to make an even
  // cycle.
  static constexpr float odd[] = {2, 1, 3};  // used twice over: 2 on, 1 off, 3 on, 2 off, 1 on, 3 off
  struct Piece {
    Vec2 a, b;
    bool start_cap, end_cap;
  };
  struct Case {
    const char* name;
    float scale, opacity;
    Vec4 clip, colour;
    std::vector<Vec2> points;
    DashPattern dashes;
    float width, phase;
    bool caps;
    std::vector<Piece> lines;  // what `line` is asked for, in order
  };
  // "An entry across a corner" traces the [6, 2] entry split over the corner, as in the test
  // above. The dots case expects capped dots only at x 2 and 4.
  const Case cases[] = {
      {"fractional scale, clip and opacity", 1.5f, 0.4f, {3, 4, 300, 190}, white, {{10, 20}, {24, 20}}, three_four,
       0.75f, 0, true, {{{10, 20}, {13, 20}, true, true}, {{17, 20}, {20, 20}, true, true}}},
      {"starting in a gap, no caps", 1.25f, 1.0f, {-1e9f, -1e9f, 1e9f, 1e9f}, {0.2f, 0.4f, 0.6f, 0.5f},
       {{5, 5}, {5, 15}}, one_three, 1.5f, 2, false, {{{5, 7}, {5, 8}, false, false}, {{5, 11}, {5, 12}, false, false}}},
      {"an entry across a corner", 2.0f, 0.7f, {1, 2, 3, 4}, white, {{0, 0}, {4, 0}, {4, 10}}, six_two, 2, 0, true,
       {{{0, 0}, {4, 0}, true, false}, {{4, 0}, {4, 2}, false, true}, {{4, 4}, {4, 10}, true, true}}},
      {"entries of length 0 are capped dots", 0.75f, 1.0f, {0, 0, 100, 100}, white, {{0, 0}, {6, 0}}, dots, 3, 0,
       true, {{{2, 0}, {2, 0}, true, true}, {{4, 0}, {4, 0}, true, true}}},
      {"an odd pattern is used twice over", 1.0f, 1.0f, {-1e9f, -1e9f, 1e9f, 1e9f}, white, {{0, 0}, {14, 0}}, odd, 1,
       0, false,
       {{{0, 0}, {2, 0}, false, false}, {{3, 0}, {6, 0}, false, false}, {{8, 0}, {9, 0}, false, false},
        {{12, 0}, {14, 0}, false, false}}},
  };
  for (const Case& c : cases) {
    // Both painters get the same scale, clip and opacity, so a matching instance shows that
    // polyline goes through line for each piece.
    Painter dashed = fresh(c.scale), lines = fresh(c.scale);
    for (Painter* p : {&dashed, &lines}) {
      p->clip = c.clip;
      p->opacity = c.opacity;
    }
    dashed.polyline(c.points, c.colour, c.dashes, c.width, c.phase, c.caps);
    for (const Piece& l : c.lines) lines.line(l.a, l.b, c.colour, c.width, l.start_cap, l.end_cap);
    ASSERT_EQ(dashed.instances.size(), c.lines.size()) << c.name;
    for (std::size_t k = 0; k < c.lines.size(); ++k) {
      EXPECT_EQ(std::memcmp(&dashed.instances[k], &lines.instances[k], sizeof(PainterInstance)), 0)
          << c.name << " piece " << k;
    }
  }
}

TEST(PainterFrame, FourStripsOrADashedOutline) {
  Painter p = fresh();
  p.frame({10, 20, 40, 30});
  ASSERT_EQ(p.instances.size(), 4u);
  // One-pixel strips centred on the edges: top and bottom run from x 9.5 for 41, and the sides
  // fill the 29 rows between them from y 20.5.
  const float expected[4][4] = {{9.5f, 19.5f, 41, 1}, {9.5f, 49.5f, 41, 1}, {9.5f, 20.5f, 1, 29}, {49.5f, 20.5f, 1, 29}};
  for (int k = 0; k < 4; ++k) {
    const PainterInstance& i = p.instances[static_cast<std::size_t>(k)];
    EXPECT_EQ(i.kind[0], KIND_RECT);
    EXPECT_FLOAT_EQ(i.origin.x, expected[k][0]);
    EXPECT_FLOAT_EQ(i.origin.y, expected[k][1]);
    EXPECT_FLOAT_EQ(i.across.x, expected[k][2]);
    EXPECT_FLOAT_EQ(i.down.y, expected[k][3]);
    EXPECT_NEAR(i.color.w, 0.85f, 1e-6);
  }
  Painter d = fresh();
  d.frame({10, 20, 40, 30}, dash_patterns[1]);
  EXPECT_GT(d.instances.size(), 4u);
  for (const PainterInstance& i : d.instances) EXPECT_EQ(i.kind[0], KIND_LINE);
}

// A camera looking down -z from z = 3 with a plain perspective (WebGPU depth 0..1).
Mat4 camera() {
  // f = 1/tan(0.5) gives a vertical field of one radian. The z row maps the near plane 0.1 to
  // depth 0 and the far plane 100 to depth 1, and the translation puts the eye at z = 3.
  const float f = 1.0f / std::tan(0.5f), n = 0.1f, far = 100.0f;
  Mat4 projection{};
  projection(0, 0) = f;
  projection(1, 1) = f;
  projection(2, 2) = far / (n - far);
  projection(2, 3) = far * n / (n - far);
  projection(3, 2) = -1.0f;
  return projection * translation(0.0f, 0.0f, -3.0f);
}

OrbitRing solid_ring() {
  // Dash pattern 0, full alpha and width 1; tests change fields from this starting ring.
  OrbitRing ring;
  ring.dashes = dash_patterns[0];
  ring.alpha = 1.0f;
  ring.line_width = 1.0f;
  return ring;
}

TEST(PainterOrbitRings, EnvelopeDrawsTheRingIn) {
  const OrbitRing ring = solid_ring();
  const Mat4 vp = camera();
  Painter full = fresh();
  full.orbit_rings(std::span(&ring, 1), {50, 50, 50}, Mat4::identity(), vp, 1, 0, 10);
  // A fully drawn ring is 72 segments.
  EXPECT_EQ(full.instances.size(), 72u);
  Painter half = fresh();
  // Envelope 2 x (0.25 - 0) = 0.5: points 0..36, 36 segments.
  half.orbit_rings(std::span(&ring, 1), {50, 50, 50}, Mat4::identity(), vp, 1, 0, 0.25f);
  EXPECT_EQ(half.instances.size(), 36u);
  Painter none = fresh();
  none.orbit_rings(std::span(&ring, 1), {50, 50, 50}, Mat4::identity(), vp, 1, 0, 0.0f);
  EXPECT_TRUE(none.instances.empty());
  // orbit_rings leaves the painter's opacity as it found it.
  EXPECT_FLOAT_EQ(half.opacity, 1.0f);
}

TEST(PainterOrbitRings, PointsBehindTheCameraSplitTheRing) {
  OrbitRing ring = solid_ring();
  // A ring of radius 4 around an eye at distance 3: the far side is in front, the near side
  // behind the camera.
  const Mat4 vp = camera();
  // The points with z >= 3 are behind the eye: the ring falls into two runs, some segments
  // missing.
  ring.satellite_count = 0;
  Painter solid = fresh();
  solid.orbit_rings(std::span(&ring, 1), {400, 400, 400}, Mat4::identity(), vp, 1, 0, 10);
  EXPECT_GT(solid.instances.size(), 40u);
  EXPECT_LT(solid.instances.size(), 72u);
  // A satellite on segment k is drawn exactly when both its points are visible, that is when
  // the ring drew segment k; the sum over all segments is the drawn segment count.
  ring.satellite_count = 1;
  std::size_t discs = 0;
  for (int k = 0; k < 72; ++k) {
    // The satellite sits at the middle of segment k, between points k and k + 1.
    ring.satellites[0] = {.offset = (static_cast<float>(k) + 0.5f) / 72.0f, .size = 2, .rate = 0, .square = 0};
    Painter q = fresh();
    q.orbit_rings(std::span(&ring, 1), {400, 400, 400}, Mat4::identity(), vp, 1, 0, 10);
    ASSERT_GE(q.instances.size(), solid.instances.size());
    discs += q.instances.size() - solid.instances.size();
  }
  // Each drawn segment admits exactly one of the 72 single-satellite runs, so the extra discs sum
  // to the solid ring's segment count.
  EXPECT_EQ(discs, solid.instances.size());
}

// Without a camera (identity matrices) a scene point (x, y, z) lands on ((x / 2 + 1 / 2) 320,
// (1 / 2 - y / 2) 200) and is visible while z <= 1.
Vec2 satellite_centre(const Painter& p) {
  // Centre of the last instance, taken from its origin plus half its across and down; this assumes
  // an axis-aligned quad.
  const PainterInstance& i = p.instances.back();
  return {i.origin.x + i.across.x / 2.0f, i.origin.y + i.down.y / 2.0f};
}

// A ring of radii (50, 50, 150) mm is in front for sin a <= 2/3: points 0..8 and 28..72.
TEST(PainterOrbitRings, SatelliteNeedsBothNeighboursVisible) {
  // Radius 150 gives z = 1.5 sin a, visible while sin a <= 2/3. Point 8 (40 degrees, sin 0.643)
  // passes and point 9 (45 degrees, 0.707) fails, which gives 8 + 44 segments.
  OrbitRing ring = solid_ring();
  Painter lines = fresh();
  lines.orbit_rings(std::span(&ring, 1), {50, 50, 150}, Mat4::identity(), Mat4::identity(), 1, 0, 10);
  EXPECT_EQ(lines.instances.size(), 8u + 44u);
  struct Case {
    float segment;  // the satellite's place in points
    bool drawn;
    float x;        // its centre when drawn
  };
  // The satellite sits on the chord between its points. At 7.5, the mean of cos 35 and cos 40 is
  // 0.7926, and (0.5 * 0.7926 / 2 + 0.5) * 320 = 223.41.
  const Case cases[] = {{7.5f, true, 223.4079f}, {8.5f, false, 0}, {27.5f, false, 0}, {28.5f, true, 96.5921f}};
  for (const Case& c : cases) {
    ring.satellite_count = 1;
    ring.satellites[0] = {.offset = c.segment / 72.0f, .size = 2, .rate = 0, .square = 1};
    Painter p = fresh();
    p.orbit_rings(std::span(&ring, 1), {50, 50, 150}, Mat4::identity(), Mat4::identity(), 1, 0, 10);
    ASSERT_EQ(p.instances.size(), lines.instances.size() + (c.drawn ? 1 : 0)) << c.segment;
    if (!c.drawn) continue;
    EXPECT_EQ(p.instances.back().kind[0], KIND_RECT);
    // Size 2 as a square gives a quad 4 across.
    EXPECT_NEAR(p.instances.back().across.x, 4.0f, 1e-5);
    EXPECT_NEAR(satellite_centre(p).x, c.x, 1e-3) << c.segment;
    EXPECT_NEAR(satellite_centre(p).y, 100.0f, 1e-3) << c.segment;
  }
}

// Ring points read through a satellite parked on them; radii (60, 30, 40) mm.
TEST(PainterOrbitRings, LatitudesMeridiansAndTurns) {
  constexpr float quarter = 1.5707963f;
  struct Case {
    const char* name;
    std::uint8_t longitude;
    float tilt, turn_x, turn_z;
    int point;
    Vec2 expected;
  };
  // Point 0 of the flat ring sits at x radius 0.6, so (0.3 + 0.5) * 320 = 256 on y 100.
  const Case cases[] = {
      {"latitude 0, point 0", 0, 0, 0, 0, 0, {256, 100}},
      {"turned a quarter about x", 0, 0, quarter, 0, 18, {160, 140}},
      {"turned back a quarter about x", 0, 0, -quarter, 0, 18, {160, 60}},
      {"turned a quarter about z", 0, 0, 0, quarter, 0, {160, 40}},
      {"about x, then about z", 0, 0, quarter, quarter, 18, {224, 100}},
      {"latitude 0.5", 0, 0.5f, 0, 0, 0, {244.248f, 85.617f}},
      {"latitude 1.5 kept at 1.2", 0, 1.5f, 0, 0, 0, {194.786f, 72.039f}},
      {"meridian 0, point 18", 1, 0, 0, 0, 18, {160, 70}},
      {"meridian 0.5 turned about x", 1, 0.5f, quarter, 0, 0, {244.248f, 119.177f}},
      {"meridian 0.5, point 9", 1, 0.5f, 0, 0, 9, {219.572f, 78.787f}},
  };
  for (const Case& c : cases) {
    OrbitRing ring = solid_ring();
    ring.longitude = c.longitude;
    ring.tilt = c.tilt;
    ring.turn_x = c.turn_x;
    ring.turn_z = c.turn_z;
    ring.satellite_count = 1;
    ring.satellites[0] = {.offset = static_cast<float>(c.point) / 72.0f, .size = 1, .rate = 0, .square = 0};
    Painter p = fresh();
    p.orbit_rings(std::span(&ring, 1), {60, 30, 40}, Mat4::identity(), Mat4::identity(), 1, 0, 10);
    // With size 1 and square 0 the satellite, pushed last, is a disc.
    ASSERT_EQ(p.instances.back().kind[0], KIND_DISC) << c.name;
    EXPECT_NEAR(satellite_centre(p).x, c.expected.x, 2e-3) << c.name;
    EXPECT_NEAR(satellite_centre(p).y, c.expected.y, 2e-3) << c.name;
  }
}

// Satellites move at their rate from their offset; a negative position wraps round.
TEST(PainterOrbitRings, SatellitesTravelAndFade) {
  struct Case {
    float offset, rate, time;
    float x;  // the centre on the flat ring (y 100)
  };
  // Offset plus rate times time, wrapped to 0..1. 0.5 + 0.75 = 1.25 wraps to 0.25, a quarter turn
  // where x is 160. 0.05 - 0.25 = -0.2 wraps to 0.8, about 288 degrees, where x is near (0.6 *
  // 0.309 / 2 + 0.5) * 320 = 189.7.
  const Case cases[] = {{0.5f, 0.25f, 3, 160}, {0.05f, -0.125f, 2, 189.639f}, {0.25f, 0, 7, 160}};
  for (const Case& c : cases) {
    OrbitRing ring = solid_ring();
    ring.satellite_count = 1;
    ring.satellites[0] = {.offset = c.offset, .size = 1, .rate = c.rate, .square = 0};
    Painter p = fresh();
    p.orbit_rings(std::span(&ring, 1), {60, 30, 40}, Mat4::identity(), Mat4::identity(), 1, c.time, 10);
    EXPECT_NEAR(satellite_centre(p).x, c.x, 2e-3) << c.offset << " " << c.rate;
    EXPECT_NEAR(satellite_centre(p).y, 100, 2e-3) << c.offset << " " << c.rate;
  }
  // Envelope 2 x (0.35 - 0.1) = 0.5 draws 36 segments; the lines take the ring's alpha times the
  // opacity before the call, the satellites envelope x fade x 0.95 alone.
  OrbitRing ring = solid_ring();
  ring.alpha = 0.5f;
  ring.start_delay = 0.1f;
  ring.satellite_count = 1;
  ring.satellites[0] = {.offset = 0.1f, .size = 1, .rate = 0, .square = 0};
  Painter p = fresh();
  p.opacity = 0.8f;
  p.orbit_rings(std::span(&ring, 1), {60, 30, 40}, Mat4::identity(), Mat4::identity(), 0.5f, 0, 0.35f);
  // 36 segments plus the one satellite.
  ASSERT_EQ(p.instances.size(), 37u);
  EXPECT_NEAR(p.instances[0].color.w, 0.85f * 0.5f * 0.8f, 1e-6);
  EXPECT_NEAR(p.instances.back().color.w, 0.5f * 0.5f * 0.95f, 1e-6);
  // orbit_rings returns the painter's opacity unchanged.
  EXPECT_FLOAT_EQ(p.opacity, 0.8f);
}

// The dash phase is the dash speed times the time.
TEST(PainterOrbitRings, DashPhaseFollowsTime) {
  OrbitRing ring = solid_ring();
  ring.dashes = dash_patterns[4];
  // The lambda changes the captured ring's dash_speed before each draw.
  const auto draw = [&](float speed, float time) {
    ring.dash_speed = speed;
    Painter p = fresh();
    p.orbit_rings(std::span(&ring, 1), {60, 30, 40}, Mat4::identity(), Mat4::identity(), 1, time, 10);
    return pieces(p);
  };
  const auto moved = draw(10, 0.5f);
  // Speed 10 for 0.5 and speed 5 for 1 both give phase 5, so their pieces must be identical.
  EXPECT_EQ(moved, draw(5, 1));
  EXPECT_NE(moved, draw(0, 1));
  EXPECT_NE(moved, draw(10, 1));
}

// Rings worked out independently for a few states, chosen so that every threshold and constant of
// the generator decides at least one field: satellites or none, both tilt ranges, both ring
// kinds, every line width, square and round, both rate signs.
TEST(OrbitRingRandom, KnownStates) {
  struct Satellite {
    int square;
    float offset, size, rate;
  };
  struct Case {
    std::uint32_t state, after;
    std::uint64_t count;
    float tilt;
    std::size_t dashes;
    float dash_speed, start_delay;
    int longitude;
    float alpha, turn_x, turn_z, line_width;
    std::vector<Satellite> satellites;
  };
  const Case cases[] = {
      {11139, 2207647834u, 3, 1.240883f, 4, -25.321796f, 0.106340f, 0, 0.708670f, 0.052549f, 0.214575f, 1.00f,
       {{0, 0.589141f, 2.835869f, -0.216395f}, {0, 0.981577f, 2.925374f, -0.219835f}, {1, 0.614379f, 2.989355f, 0.090636f}}},
      {2565, 2207639260u, 3, -0.262839f, 2, -29.905794f, 0.184183f, 1, 0.284523f, 0.228515f, -0.317619f, 1.50f,
       {{0, 0.916933f, 2.484923f, -0.208655f}, {1, 0.989262f, 2.480074f, 0.070170f}, {1, 0.947586f, 3.152328f, 0.217062f}}},
      {22, 2967354781u, 0, -0.384748f, 1, -8.125669f, 0.313996f, 1, 0.563752f, 0.171323f, -0.338435f, 0.75f, {}},
      {24, 1639742246u, 2, -1.294898f, 0, 1.509329f, 0.040928f, 1, 0.441886f, 0.264234f, 0.198207f, 1.00f,
       {{0, 0.090252f, 2.244865f, -0.160838f}, {0, 0.914945f, 2.366711f, 0.097640f}}},
      // States whose draws fall within 8 % of a threshold.
      {1139, 1639743361u, 2, -0.285924f, 4, -28.459384f, 0.055965f, 0, 0.577133f, -0.031663f, -0.256969f, 1.50f,
       {{0, 0.298381f, 1.637400f, 0.140350f}, {0, 0.298731f, 2.474640f, 0.128931f}}},
      {19137, 2207655832u, 3, -2.430509f, 2, 21.196999f, 0.148052f, 0, 0.494531f, -0.014170f, -0.111153f, 1.00f,
       {{0, 0.953441f, 3.061157f, 0.103579f}, {0, 0.537222f, 2.187761f, -0.061274f}, {1, 0.758530f, 2.450712f, -0.097924f}}},
      {8656, 1639750878u, 2, 0.327984f, 2, 15.908342f, 0.009084f, 1, 0.740419f, -0.153108f, 0.149683f, 0.75f,
       {{0, 0.699997f, 2.954922f, 0.082296f}, {0, 0.077541f, 2.258782f, -0.168609f}}},
      {376, 2967355135u, 0, -0.041093f, 1, -2.093275f, 0.066808f, 0, 0.289990f, -0.168980f, 0.335529f, 1.00f, {}},
  };
  for (const Case& c : cases) {
    std::uint32_t state = c.state;
    const OrbitRing r = OrbitRing::random(state);
    // random advances the caller's state, and the state it leaves must match as well.
    EXPECT_EQ(state, c.after) << c.state;
    EXPECT_EQ(r.satellite_count, c.count) << c.state;
    EXPECT_NEAR(r.tilt, c.tilt, 1e-5) << c.state;
    // The dash pattern must be the very entry of dash_patterns, compared by pointer and size.
    EXPECT_EQ(r.dashes.data(), dash_patterns[c.dashes].data()) << c.state;
    EXPECT_EQ(r.dashes.size(), dash_patterns[c.dashes].size()) << c.state;
    EXPECT_NEAR(r.dash_speed, c.dash_speed, 1e-5) << c.state;
    EXPECT_NEAR(r.start_delay, c.start_delay, 1e-5) << c.state;
    EXPECT_EQ(r.longitude, c.longitude) << c.state;
    EXPECT_NEAR(r.alpha, c.alpha, 1e-5) << c.state;
    EXPECT_NEAR(r.turn_x, c.turn_x, 1e-5) << c.state;
    EXPECT_NEAR(r.turn_z, c.turn_z, 1e-5) << c.state;
    EXPECT_EQ(r.line_width, c.line_width) << c.state;
    for (std::size_t j = 0; j < 3; ++j) {
      const OrbitSatellite& s = r.satellites[j];
      // Satellites beyond the count must be all zero.
      const Satellite want = j < c.satellites.size() ? c.satellites[j] : Satellite{0, 0, 0, 0};
      EXPECT_EQ(s.square, want.square) << c.state << " satellite " << j;
      EXPECT_NEAR(s.offset, want.offset, 1e-5) << c.state << " satellite " << j;
      EXPECT_NEAR(s.size, want.size, 1e-5) << c.state << " satellite " << j;
      EXPECT_NEAR(s.rate, want.rate, 1e-5) << c.state << " satellite " << j;
    }
  }
}

TEST(Painter, BeginFrameResets) {
  Painter p = fresh();
  p.rect({0, 0, 1, 1}, white);
  p.opacity = 0.3f;
  p.clip = {0, 0, 5, 5};
  // begin_frame empties the instances, restores opacity 1 and the open clip, and takes the new
  // scale and size.
  p.begin_frame(2.0f, {100, 50});
  EXPECT_TRUE(p.instances.empty());
  EXPECT_EQ(p.opacity, 1.0f);
  EXPECT_EQ(p.clip.x, -1e9f);
  EXPECT_EQ(p.scale, 2.0f);
  EXPECT_EQ(p.size.x, 100.0f);
}

}  // namespace
}  // namespace portfolio
