/*
 * Tests the mesh builders behind the cassette scene: flat outlines, triangle primitives, bevelled
 * extrusion, vertex transforms, label cards, and build_cassette_meshes. build_cassette_meshes
 * turns a Pile into eight parts, each holding one shared triangle list plus per-box instance
 * records. The helpers measure signed volume, bounds and normal consistency, so a closed,
 * outward-facing mesh shows up as positive volume with normals that agree with the winding. The
 * fixture builds a 24-box pile from scene_seed, and its meshes, once per suite, and the fixture
 * tests only read them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "utils/cassette.hpp"
#include "utils/pile.hpp"

namespace portfolio {
namespace {

// Signed volume enclosed by a triangle list (positive when closed and facing outward).
double volume(const std::vector<MeshVertex>& v) {
  // Each triangle adds p0 · (p1 × p2), six times the signed volume of the tetrahedron it spans
  // with the origin. Over a closed mesh the origin's placement cancels out, and vertices beyond a
  // multiple of three are ignored.
  double sum = 0;
  for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
    sum += dot(vec_cast<double>(v[i].position), cross(vec_cast<double>(v[i + 1].position), vec_cast<double>(v[i + 2].position)));
  }
  return sum / 6;
}

struct Bounds {
  // Starting at ±1e9 lets the first vertex set both corners; an empty list leaves lo above hi.
  Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
};
Bounds bounds(const std::vector<MeshVertex>& v) {
  Bounds b;
  for (const MeshVertex& m : v) {
    b.lo = {std::min(b.lo.x, m.position.x), std::min(b.lo.y, m.position.y), std::min(b.lo.z, m.position.z)};
    b.hi = {std::max(b.hi.x, m.position.x), std::max(b.hi.y, m.position.y), std::max(b.hi.z, m.position.z)};
  }
  return b;
}

// Every triangle's stored normals lean the way its winding faces, and no value is NaN.
void expect_consistent(const std::vector<MeshVertex>& v) {
  // A failed ASSERT here returns only from this helper, and the calling test carries on.
  ASSERT_EQ(v.size() % 3, 0u);
  for (std::size_t i = 0; i < v.size(); i += 3) {
    const Vec3 face = cross(v[i + 1].position - v[i].position, v[i + 2].position - v[i].position);
    for (std::size_t k = i; k < i + 3; ++k) {
      ASSERT_TRUE(std::isfinite(v[k].normal.x) && std::isfinite(v[k].normal.y) && std::isfinite(v[k].normal.z));
      const float len = length(v[k].normal);
      // A degenerate triangle may carry a zero normal; any other normal must be unit length.
      EXPECT_TRUE(len == 0.0f || std::abs(len - 1.0f) < 1e-5f);
      EXPECT_GE(dot(face, v[k].normal), 0.0f) << "triangle " << i / 3;
    }
  }
}

TEST(ShellOutline, FiftyTwoCounterClockwisePoints) {
  const std::vector<Vec2> ring = shell_outline();
  ASSERT_EQ(ring.size(), 52u);
  // The ring is open: the edge from the last point back to the first is implied.
  EXPECT_NE(ring.front(), ring.back());
  EXPECT_EQ(ring.front(), (Vec2{-46.3f, -30.6f}));
  EXPECT_EQ(ring[1], (Vec2{46.3f, -30.6f}));
  double area = 0;
  // This is the shoelace sum, twice the signed area, which is positive for counter-clockwise
  // order. j trails i, so the last-to-first edge is included.
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) area += ring[j].x * ring[i].y - ring[i].x * ring[j].y;
  EXPECT_GT(area, 0.0);
  for (const Vec2 p : ring) {
    EXPECT_LE(std::abs(p.x), 48.9f + 1e-5f);
    EXPECT_LE(std::abs(p.y), 30.6f + 1e-5f);
  }
}

TEST(HubToothHole, SeventyTwoPointsEighteenOnTheTeeth) {
  const std::vector<Vec2> ring = hub_tooth_hole();
  ASSERT_EQ(ring.size(), 72u);
  int on_teeth = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const float r = length(ring[i]);
    // Each tooth is three points, at indices 11, 0 and 1 modulo 12. Six teeth therefore give 18
    // points at radius 3.1, and the other 54 points lie at 4.3.
    const bool tooth = i % 12 == 0 || i % 12 == 1 || i % 12 == 11;
    EXPECT_NEAR(r, tooth ? 3.1f : 4.3f, 1e-5f) << i;
    on_teeth += std::abs(r - 3.1f) < 1e-5f;
  }
  EXPECT_EQ(on_teeth, 18);
  EXPECT_LT(ring[1].y, 0.0f) << "runs clockwise";
}

TEST(FlatTriangle, DegenerateGetsZeroNormal) {
  std::vector<MeshVertex> v;
  // The repeated vertex gives a zero cross product, so the normal is zero rather than NaN. The
  // second triangle is counter-clockwise in the xy plane and so faces +z.
  push_flat_triangle(v, {1, 2, 3}, {1, 2, 3}, {4, 5, 6});
  push_flat_triangle(v, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  ASSERT_EQ(v.size(), 6u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i].normal, Vec3{});
  EXPECT_EQ(v[3].normal, (Vec3{0, 0, 1}));
  EXPECT_EQ(v[5].position, (Vec3{0, 1, 0}));
  EXPECT_EQ(v[5].uv, Vec2{});
}

TEST(TransformVertices, NormalsUseInverseTranspose) {
  // The first brace is the normal and the second the position. The scaling doubles the x of (1, 1,
  // 1) to 2, then the translation adds 1, giving (3, 1, 1).
  std::vector<MeshVertex> v{{{0.6f, 0.8f, 0}, {1, 1, 1}, {0.25f, 0.5f}}};
  v = transform_vertices(std::move(v), translation(1.0f, 0.0f, 0.0f) * scaling(2.0f, 1.0f, 1.0f));
  EXPECT_EQ(v[0].position, (Vec3{3, 1, 1}));
  EXPECT_EQ(v[0].uv, (Vec2{0.25f, 0.5f}));
  // (0.6 / 2, 0.8) normalised: the normal stays perpendicular to the stretched surface.
  const float l = std::hypot(0.3f, 0.8f);
  EXPECT_NEAR(v[0].normal.x, 0.3f / l, 1e-6f);
  EXPECT_NEAR(v[0].normal.y, 0.8f / l, 1e-6f);
  // A mirror keeps normals on the mirrored side; a flattening gives zero, not NaN.
  std::vector<MeshVertex> m{{{1, 0, 0}, {}, {}}};
  EXPECT_EQ(transform_vertices(m, scaling(-1.0f, 1.0f, 1.0f))[0].normal, (Vec3{-1, 0, 0}));
  // A zero scale makes the matrix singular, and transform_vertices then yields a zero normal.
  EXPECT_EQ(transform_vertices(m, scaling(0.0f, 1.0f, 1.0f))[0].normal, Vec3{});
}

TEST(Primitives, ClosedAndFacingOutward) {
  const std::vector<MeshVertex> box = box_mesh(2, 3, 4);
  // Six faces of two triangles each give 36 vertices, and the volume is 2 × 3 × 4 = 24.
  ASSERT_EQ(box.size(), 36u);
  expect_consistent(box);
  EXPECT_NEAR(volume(box), 24.0, 1e-5);

  for (const std::uint64_t n : {3u, 10u, 64u}) {
    const std::vector<MeshVertex> cylinder = cylinder_mesh(n, 2.0f, 3.0f);
    // The n side quads of two triangles, plus two caps of n triangles each, give 4n triangles and
    // 12n vertices.
    ASSERT_EQ(cylinder.size(), 12 * n);
    expect_consistent(cylinder);
    // The inscribed n-gon of radius 2 has area n/2 · r² · sin(2π/n), with r² = 4, times a height
    // of 3. For n = 3 that is about 15.59.
    const double prism = n / 2.0 * 4.0 * std::sin(2 * std::numbers::pi / n) * 3.0;
    EXPECT_NEAR(volume(cylinder), prism, 1e-4 * prism);
    const Bounds b = bounds(cylinder);
    EXPECT_FLOAT_EQ(b.hi.z, 1.5f) << "axis along z";
    EXPECT_FLOAT_EQ(b.lo.z, -1.5f);
  }
  // The former +y cap faces +z.
  const std::vector<MeshVertex> c = cylinder_mesh(8, 1.0f, 2.0f);
  // The 6n = 48 side vertices come first, so index 48 starts the first cap; its centre sits at
  // half the height of 2.
  EXPECT_EQ(c[8 * 6].normal, (Vec3{0, 0, 1}));
  EXPECT_EQ(c[8 * 6].position, (Vec3{0, 0, 1}));
}

TEST(Extrude, VolumeMatchesAreaTimesDepth) {
  const ExtrudeOptions flat{.bevel_segments = 1, .bevel_size = 0, .bevel_thickness = 0, .depth = 2};
  const std::vector<MeshVertex> plain = extrude_shape({.outer = {{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, flat);
  expect_consistent(plain);
  // 10 × 10 × 2 = 200, and the 2 × 2 hole removes 4 × 2 = 8, giving 192. With no bevel the solid
  // spans z from 0 to the depth.
  EXPECT_NEAR(volume(plain), 200.0, 1e-3);
  const std::vector<MeshVertex> holed =
      extrude_shape({.outer = {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, .holes = {{{2, 2}, {4, 2}, {4, 4}, {2, 4}}}}, flat);
  expect_consistent(holed);
  EXPECT_NEAR(volume(holed), 192.0, 1e-3);
  const Bounds b = bounds(holed);
  EXPECT_EQ(b.lo.z, 0.0f);
  EXPECT_EQ(b.hi.z, 2.0f);
}

TEST(Extrude, ClockwiseOuterRingGivesTheSameSolid) {
  const ExtrudeOptions bevel{.bevel_segments = 4, .bevel_size = 1.3f, .bevel_thickness = 1.3f, .depth = 6.2f};
  std::vector<Vec2> outline = shell_outline();
  const std::vector<Vec2> hole{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
  const std::vector<MeshVertex> ccw = extrude_shape({.outer = outline, .holes = {hole}}, bevel);
  std::vector<Vec2> cw(outline.rbegin(), outline.rend());
  std::rotate(cw.begin(), cw.begin() + 7, cw.end());  // and a different first point
  std::vector<Vec2> hole_cw(hole.rbegin(), hole.rend());
  const std::vector<MeshVertex> other = extrude_shape({.outer = cw, .holes = {hole_cw}}, bevel);
  expect_consistent(ccw);
  expect_consistent(other);
  // Walls: 56 points x 9 profile steps x 6 vertices; caps: 2 x (56 + 2 - 2) triangles.
  EXPECT_EQ(ccw.size(), 56u * 9 * 6 + 2 * 56 * 3);
  EXPECT_EQ(ccw.size(), other.size());
  EXPECT_NEAR(volume(ccw), volume(other), 1e-6 * volume(ccw));
  // The outline spans 2 × 48.9 by 2 × 30.6, and the bevelled solid must fill more than 90% of that
  // plate at depth 6.2.
  EXPECT_GT(volume(ccw), 97.8 * 61.2 * 6.2 * 0.9);
  const Bounds a = bounds(ccw), c = bounds(other);
  EXPECT_EQ(a.lo, c.lo);
  EXPECT_EQ(a.hi, c.hi);
  EXPECT_NEAR(a.hi.x, 48.9f + 1.3f, 1e-4f) << "the wall bulges out by the bevel size";
  EXPECT_NEAR(a.hi.z, 6.2f + 1.3f, 1e-5f);
  // The bevel thickness extends the solid 1.3 below z = 0 and 1.3 above the depth.
  EXPECT_NEAR(a.lo.z, -1.3f, 1e-5f);
}

TEST(LabelQuads, FrontAndBackCards) {
  const std::vector<MeshVertex> cards = label_quads();
  // Two quads of two triangles each: six front vertices, then six back vertices.
  ASSERT_EQ(cards.size(), 12u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(cards[i].position.z, 0.0446f, 1e-7f);
    EXPECT_EQ(cards[i].normal, (Vec3{0, 0, 1}));
    EXPECT_NEAR(cards[6 + i].position.z, -0.0446f, 1e-7f);
    EXPECT_NEAR(cards[6 + i].normal.z, -1.0f, 1e-6f);
  }
  EXPECT_NEAR(cards[2].position.x, 0.44f, 1e-6f);
  EXPECT_NEAR(cards[2].position.y, 0.30f, 1e-6f);
  // Vertex 2 is the front card's top-right corner, with uv (1, 1).
  EXPECT_EQ(cards[2].uv, (Vec2{1, 1}));
}

class CassetteMeshTest : public testing::Test {
 protected:
  // Both objects are created with new here and freed in TearDownTestSuite. Every fixture test
  // shares the same instances, so none may modify them.
  static void SetUpTestSuite() {
    Mulberry32 rng{scene_seed};
    pile_ = new Pile(build_pile(rng, 24));
    mesh_ = new CassetteMesh(build_cassette_meshes(*pile_));
  }
  static void TearDownTestSuite() {
    delete mesh_;
    delete pile_;
  }
  static Pile* pile_;
  static CassetteMesh* mesh_;
};
Pile* CassetteMeshTest::pile_ = nullptr;
CassetteMesh* CassetteMeshTest::mesh_ = nullptr;

TEST_F(CassetteMeshTest, PartsKindsAndInstanceCounts) {
  // Part order and kind codes are fixed. per_box gives the number of instances each box
  // contributes, so parts 3, 5 and 6 hold 2, 3 and 5 per box.
  constexpr std::uint8_t kinds[8] = {6, 2, 4, 5, 0, 7, 1, 3};
  constexpr std::uint64_t per_box[8] = {1, 1, 1, 2, 1, 3, 5, 1};
  ASSERT_EQ(mesh_->parts.size(), 8u);
  const std::size_t boxes = pile_->boxes.size();
  for (std::size_t p = 0; p < 8; ++p) {
    const CassettePart& part = mesh_->parts[p];
    SCOPED_TRACE(p);
    EXPECT_EQ(part.kind, kinds[p]);
    EXPECT_EQ(part.instances.size(), boxes * per_box[p]);
    ASSERT_EQ(part.box_starts.size(), boxes + 1);
    // box_starts is a prefix table: box b owns instances [box_starts[b], box_starts[b + 1]). For
    // example, with 5 per box, box 2 starts at 10.
    for (std::size_t b = 0; b <= boxes; ++b) EXPECT_EQ(part.box_starts[b], b * per_box[p]);
    EXPECT_TRUE(part.visible_instances.empty());
    // visible_instances starts empty but already reserves room for at least twice the instance
    // count.
    EXPECT_GE(part.visible_instances.capacity(), 2 * part.instances.size());
    EXPECT_FALSE(part.vertices.empty());
    expect_consistent(part.vertices);
  }
}

TEST_F(CassetteMeshTest, InstanceColoursAndPlacements) {
  const CassettePart& shell = mesh_->parts[0];
  const CassettePart& leaks = mesh_->parts[6];
  const CassettePart& labels = mesh_->parts[7];
  for (std::size_t b = 0; b < pile_->boxes.size(); ++b) {
    const PileBox& box = pile_->boxes[b];
    const Mat4 placement = mat_cast<float>(box.placement);
    EXPECT_EQ(shell.instances[b].colour, (Vec4{box.shell_grey, box.shell_grey, box.shell_grey, 1}));
    EXPECT_EQ(shell.instances[b].model, placement);
    // The label's red channel carries the project index as a float.
    EXPECT_EQ(labels.instances[b].colour, (Vec4{static_cast<float>(box.project_index), 0, 0, 1}));
    for (std::size_t k = 0; k < 5; ++k) {
      // Leak instances are grouped five per box, each carrying one of the box's shades in its red
      // channel.
      EXPECT_EQ(leaks.instances[5 * b + k].colour.x, box.shades[k]);
    }
    EXPECT_EQ(mesh_->parts[1].instances[b].colour.y, box.hub_grey);
    // The left pack is the unit disc scaled to its radius, centred on the left hub.
    const Mat4& pack = mesh_->parts[3].instances[2 * b].model;
    const Vec3 hub = transform_point(placement, Vec3{-0.213f, 0.034f, 0});
    // In the column-major matrix, m[12] is the x translation and the length of the first column is
    // the x scale, here the pack radius.
    EXPECT_NEAR(pack.m[12], hub.x, 1e-6f);
    EXPECT_NEAR(length(Vec3{pack.m[0], pack.m[1], pack.m[2]}), box.left_pack_radius, 1e-4f);
  }
  // The boxes are sorted by height, not by project, so each project's box is found by a linear
  // search.
  for (const std::uint64_t project : {0u, 5u}) {
    const auto it = std::find_if(pile_->boxes.begin(), pile_->boxes.end(),
                                 [&](const PileBox& b) { return b.project_index == project; });
    ASSERT_NE(it, pile_->boxes.end());
    EXPECT_EQ(labels.instances[static_cast<std::size_t>(it - pile_->boxes.begin())].colour,
              (Vec4{static_cast<float>(project), 0, 0, 1}));
  }
}

TEST_F(CassetteMeshTest, ShellSizeInSceneUnits) {
  const Bounds b = bounds(mesh_->parts[0].vertices);
  EXPECT_NEAR(b.hi.x, 0.502f, 1e-5f);
  EXPECT_NEAR(b.lo.x, -0.502f, 1e-5f);
  EXPECT_NEAR(b.hi.y, 0.319f, 1e-5f);
  EXPECT_NEAR(b.hi.z, 0.056f, 1e-5f) << "pads reach 5.6 mm";
  EXPECT_NEAR(b.lo.z, -0.056f, 1e-5f);
  // Positive volume shows that the shell and hub parts are closed and face outward.
  EXPECT_GT(volume(mesh_->parts[0].vertices), 0.0);
  EXPECT_GT(volume(mesh_->parts[1].vertices), 0.0);
}

TEST(CassetteMesh, EmptyPileHasNoInstances) {
  // An empty pile still yields all eight parts with their geometry. Only the instance lists are
  // empty, and box_starts holds a single 0.
  const CassetteMesh mesh = build_cassette_meshes(Pile{});
  ASSERT_EQ(mesh.parts.size(), 8u);
  for (const CassettePart& part : mesh.parts) {
    EXPECT_TRUE(part.instances.empty());
    EXPECT_EQ(part.box_starts, std::vector<std::uint64_t>{0});
    EXPECT_FALSE(part.vertices.empty());
  }
}

}  // namespace
}  // namespace portfolio
