// The painter's drawing rules: lines and caps, opacity, dash patterns and phase, outlines, orbit
// rings (envelope, points behind the camera, satellites) and the ring generator.
#include <gtest/gtest.h>

#include <cmath>

#include "classes/painter.hpp"

namespace portfolio {
namespace {

constexpr Vec4 white{1, 1, 1, 1};

float length_of(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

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
    EXPECT_EQ(i.kind[0], KIND_LINE) << c.name;
    EXPECT_NEAR(length_of(i.across), c.length, 1e-5) << c.name;
    EXPECT_NEAR(length_of(i.down), c.height, 1e-5) << c.name;
    EXPECT_NEAR(i.origin.x, c.origin.x, 1e-5) << c.name;
    EXPECT_NEAR(i.origin.y, c.origin.y, 1e-5) << c.name;
  }
}

TEST(PainterLine, ScaleMultipliesPositionsAndWidths) {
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
  EXPECT_FLOAT_EQ(p.instances[0].color.w, 0.25f);
  EXPECT_FLOAT_EQ(p.instances[0].clip.x, -1e9f);
}

// The drawn pieces of a dashed polyline along the x axis, as (start, end) in logical units.
std::vector<std::pair<float, float>> pieces(const Painter& p) {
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
  p.polyline(points, white, {}, 2, 0, true);
  ASSERT_EQ(p.instances.size(), 2u);
  EXPECT_NEAR(length_of(p.instances[0].across), 11, 1e-4);
  EXPECT_NEAR(length_of(p.instances[1].across), 11, 1e-4);
  Painter q = fresh();
  q.polyline(std::span(points, 1), white, {}, 2, 0, true);
  EXPECT_TRUE(q.instances.empty());
}

TEST(PainterFrame, FourStripsOrADashedOutline) {
  Painter p = fresh();
  p.frame({10, 20, 40, 30});
  ASSERT_EQ(p.instances.size(), 4u);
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
  EXPECT_EQ(full.instances.size(), 72u);
  Painter half = fresh();
  // Envelope 2 x (0.25 - 0) = 0.5: points 0..36, 36 segments.
  half.orbit_rings(std::span(&ring, 1), {50, 50, 50}, Mat4::identity(), vp, 1, 0, 0.25f);
  EXPECT_EQ(half.instances.size(), 36u);
  Painter none = fresh();
  none.orbit_rings(std::span(&ring, 1), {50, 50, 50}, Mat4::identity(), vp, 1, 0, 0.0f);
  EXPECT_TRUE(none.instances.empty());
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
    ring.satellites[0] = {.offset = (static_cast<float>(k) + 0.5f) / 72.0f, .size = 2, .rate = 0, .square = 0};
    Painter q = fresh();
    q.orbit_rings(std::span(&ring, 1), {400, 400, 400}, Mat4::identity(), vp, 1, 0, 10);
    ASSERT_GE(q.instances.size(), solid.instances.size());
    discs += q.instances.size() - solid.instances.size();
  }
  EXPECT_EQ(discs, solid.instances.size());
}

TEST(PainterOrbitRings, SatelliteNeedsBothNeighboursVisible) {
  OrbitRing ring = solid_ring();
  ring.satellite_count = 1;
  ring.satellites[0] = {.offset = 0.5f / 72.0f, .size = 2, .rate = 0, .square = 1};
  Painter p = fresh();
  p.orbit_rings(std::span(&ring, 1), {50, 50, 50}, Mat4::identity(), camera(), 1, 0, 10);
  ASSERT_EQ(p.instances.size(), 73u);
  EXPECT_EQ(p.instances.back().kind[0], KIND_RECT);
  EXPECT_NEAR(p.instances.back().color.w, 0.95f, 1e-6);
  EXPECT_NEAR(p.instances.back().across.x, 4.0f, 1e-5);
}

TEST(OrbitRingRandom, DeterministicAndAdvancesPastItsDraws) {
  std::uint32_t a = 9017, b = 9017;
  const OrbitRing r1 = OrbitRing::random(a);
  const OrbitRing r2 = OrbitRing::random(b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(r1.satellite_count, r2.satellite_count);
  EXPECT_EQ(r1.tilt, r2.tilt);
  // The state moved by 11 draws without satellites, by 12 + 5 x count with them.
  const std::uint32_t draws = r1.satellite_count == 0 ? 11 : 12 + 5 * static_cast<std::uint32_t>(r1.satellite_count);
  EXPECT_EQ(a, 9017u + draws * 0x6D2B79F5u);
  // Values stay within their documented ranges over many rings.
  std::uint32_t s = 1;
  for (int k = 0; k < 500; ++k) {
    const OrbitRing r = OrbitRing::random(s);
    EXPECT_LE(r.satellite_count, 3u);
    EXPECT_GE(r.alpha, 0.18f);
    EXPECT_LE(r.alpha, 0.75f);
    EXPECT_LE(std::abs(r.dash_speed), 30.0f);
    EXPECT_LE(std::abs(r.tilt), 3.1416f);
    EXPECT_TRUE(r.line_width == 0.75f || r.line_width == 1.0f || r.line_width == 1.5f);
    for (std::uint64_t j = r.satellite_count; j < 3; ++j) EXPECT_EQ(r.satellites[j].size, 0.0f);
    for (std::uint64_t j = 0; j < r.satellite_count; ++j) {
      EXPECT_GE(r.satellites[j].size, 1.5f);
      EXPECT_LE(std::abs(r.satellites[j].rate), 0.22f + 1e-6f);
    }
  }
}

TEST(Painter, BeginFrameResets) {
  Painter p = fresh();
  p.rect({0, 0, 1, 1}, white);
  p.opacity = 0.3f;
  p.clip = {0, 0, 5, 5};
  p.begin_frame(2.0f, {100, 50});
  EXPECT_TRUE(p.instances.empty());
  EXPECT_EQ(p.opacity, 1.0f);
  EXPECT_EQ(p.clip.x, -1e9f);
  EXPECT_EQ(p.scale, 2.0f);
  EXPECT_EQ(p.size.x, 100.0f);
}

}  // namespace
}  // namespace portfolio
