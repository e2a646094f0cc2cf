/*
 * Builds the cassette's geometry in model millimetres and converts it to scene units by a factor
 * of 0.01. Flat triangles, boxes, cylinders, label cards and a bevelled extruder for outlines with
 * holes produce vertex lists. transform_vertices moves those lists while keeping normals
 * perpendicular, and bake_parts repeats a mesh at several placements. build_cassette_meshes makes
 * eight part meshes once, then for each part walks the pile's boxes and appends each box's
 * instances (box placement times a local placement, with a colour). It records in box_starts where
 * each box's run begins, so box b's instances lie in box_starts[b]..box_starts[b + 1].
 */
#include "utils/cassette.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "utils/pile.hpp"
#include "utils/triangulate.hpp"

// [SECTION] primitives: flat triangles, transforms, boxes, cylinders, label cards
// [SECTION] outlines and the bevelled extruder
// [SECTION] the eight parts and their per-box instances

namespace portfolio {
namespace {

// Model millimetres to scene units: the hub's 21.3 mm offset from the shell centre becomes the
// 0.213 used by the placements below.
constexpr float mm = 0.01f;  // model millimetres to scene units

Mat4 to_scene() { return scaling(mm, mm, mm); }
Mat4 move(float x, float y, float z) { return translation(x, y, z); }

// Twice the signed area (positive counter-clockwise).
double twice_area(const std::vector<Vec2>& ring) {
  double sum = 0;
  // Shoelace sum over every edge; j starts at the last index so the closing edge from last to
  // first is counted. Example: the square (0,0), (1,0), (1,1), (0,1) gives 2. An empty ring never
  // enters the loop and gives 0.
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    sum += static_cast<double>(ring[j].x) * ring[i].y - static_cast<double>(ring[i].x) * ring[j].y;
  }
  return sum;
}

// Samples `points` angles from 0 in steps of step_degrees, counter-clockwise, without repeating
// the start: 24 points at 15 degrees cover one full turn.
std::vector<Vec2> circle(float cx, float cy, float radius, int points, double step_degrees) {
  std::vector<Vec2> ring;
  for (int i = 0; i < points; ++i) {
    const double a = i * step_degrees * std::numbers::pi / 180.0;
    ring.push_back({static_cast<float>(cx + radius * std::cos(a)), static_cast<float>(cy + radius * std::sin(a))});
  }
  return ring;
}

void append(std::vector<MeshVertex>& to, const std::vector<MeshVertex>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// [SECTION] primitives ------------------------------------------------------------------------

void push_flat_triangle(std::vector<MeshVertex>& vertices, Vec3 p0, Vec3 p1, Vec3 p2) {
  // The normal follows the right-hand rule on p0, p1, p2, so counter-clockwise order seen from
  // outside faces outward. All three vertices share that normal, which makes the triangle
  // flat-shaded, and texture coordinates stay zero.
  const Vec3 n = normalize(cross(p1 - p0, p2 - p0));
  vertices.push_back({n, p0, {}});
  vertices.push_back({n, p1, {}});
  vertices.push_back({n, p2, {}});
}

// Takes the vertices by value and returns them moved, so calls can be chained or a list moved in.
std::vector<MeshVertex> transform_vertices(std::vector<MeshVertex> vertices, const Mat4& matrix) {
  // Normals go through the inverse transpose of the upper 3 x 3: its cofactors over its
  // determinant. A singular matrix gives non-finite values, which normalise to zero.
  const auto a = [&](int r, int c) { return static_cast<double>(matrix(r, c)); };
  const double c00 = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
  const double c01 = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2);
  const double c02 = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
  const double c10 = a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2);
  const double c11 = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
  const double c12 = a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1);
  const double c20 = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
  const double c21 = a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2);
  const double c22 = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
  // Expanding along row 0 reuses the first row of cofactors.
  const double det = a(0, 0) * c00 + a(0, 1) * c01 + a(0, 2) * c02;
  for (MeshVertex& v : vertices) {
    v.position = transform_point(matrix, v.position);
    const Vec3d n{v.normal.x, v.normal.y, v.normal.z};
    // Dividing by det, not only normalising, keeps the direction under mirroring. For diag(-1, 1,
    // 1) the cofactors are diag(1, -1, -1) and det is -1, so x flips as the position does. For
    // to_scene the cofactors are 1e-4 and det is 1e-6, so a normal grows a hundredfold and
    // normalises back.
    const Vec3d t{(c00 * n.x + c01 * n.y + c02 * n.z) / det, (c10 * n.x + c11 * n.y + c12 * n.z) / det,
                  (c20 * n.x + c21 * n.y + c22 * n.z) / det};
    v.normal = vec_cast<float>(normalize(t));
  }
  return vertices;
}

// Copies each part's vertices once per placement and concatenates them in order, so a mesh with
// two placements appears twice in the output.
std::vector<MeshVertex> bake_parts(
    std::span<const std::pair<std::vector<MeshVertex>, std::vector<Mat4>>> parts) {
  std::vector<MeshVertex> out;
  for (const auto& [vertices, placements] : parts) {
    for (const Mat4& placement : placements) append(out, transform_vertices(vertices, placement));
  }
  return out;
}

std::vector<MeshVertex> box_mesh(float width, float height, float depth) {
  struct Face {
    Vec3 n, u, v;
  };
  // Each face has its outward normal n and in-plane axes u and v with u x v = n, so the corner
  // order below winds counter-clockwise seen from outside.
  static constexpr Face faces[6] = {
      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
  };
  struct Corner {
    float su, sv;
    Vec2 uv;
  };
  // Two triangles per face, 6 x 6 = 36 vertices as reserved. The texture v runs downward: the
  // corner at sv = -1 gets uv.y = 1.
  static constexpr Corner corners[6] = {{-1, -1, {0, 1}}, {1, -1, {1, 1}}, {1, 1, {1, 0}},
                                        {-1, -1, {0, 1}}, {1, 1, {1, 0}},  {-1, 1, {0, 0}}};
  const Vec3 half{width / 2, height / 2, depth / 2};
  std::vector<MeshVertex> out;
  out.reserve(36);
  for (const Face& f : faces) {
    for (const Corner& c : corners) {
      // n + su u + sv v lands on a face of the cube from -1 to 1, which the half extents then
      // stretch to the box size.
      const Vec3 p = f.n + f.u * c.su + f.v * c.sv;
      out.push_back({f.n, {p.x * half.x, p.y * half.y, p.z * half.z}, c.uv});
    }
  }
  return out;
}

std::vector<MeshVertex> cylinder_mesh(std::uint64_t segments, float radius, float length) {
  std::vector<MeshVertex> out;
  // Zero segments gives an empty mesh. Otherwise each segment adds six side vertices and three per
  // cap, twelve in all.
  if (segments == 0) return out;
  out.reserve(static_cast<std::size_t>(segments) * 12);
  const double n = static_cast<double>(segments);
  const float top = length / 2, bottom = -length / 2;
  // Angles run from +z toward +x (x from sin, z from cos). angle(segments) is a full turn, so the
  // last segment closes on the first.
  const auto angle = [&](std::uint64_t i) { return 2 * std::numbers::pi * static_cast<double>(i) / n; };
  const auto rim = [&](double a, float y) {
    return Vec3{static_cast<float>(radius * std::sin(a)), y, static_cast<float>(radius * std::cos(a))};
  };
  for (std::uint64_t i = 0; i < segments; ++i) {
    const double a0 = angle(i), a1 = angle(i + 1);
    // Side normals are radial per vertex, so the side shades smoothly. u goes once around from 0
    // to 1; v is 0 at the top and 1 at the bottom.
    const Vec3 n0{static_cast<float>(std::sin(a0)), 0, static_cast<float>(std::cos(a0))};
    const Vec3 n1{static_cast<float>(std::sin(a1)), 0, static_cast<float>(std::cos(a1))};
    const float u0 = static_cast<float>(static_cast<double>(i) / n);
    const float u1 = static_cast<float>(static_cast<double>(i + 1) / n);
    out.push_back({n0, rim(a0, top), {u0, 0}});
    out.push_back({n0, rim(a0, bottom), {u0, 1}});
    out.push_back({n1, rim(a1, top), {u1, 0}});
    out.push_back({n0, rim(a0, bottom), {u0, 1}});
    out.push_back({n1, rim(a1, bottom), {u1, 1}});
    out.push_back({n1, rim(a1, top), {u1, 0}});
  }
  const auto cap_uv = [](double a, float flip) {
    return Vec2{static_cast<float>(0.5 + 0.5 * std::cos(a)), static_cast<float>(0.5 + flip * 0.5 * std::sin(a))};
  };
  for (std::uint64_t j = 0; j < segments; ++j) {
    const double a0 = angle(j), a1 = angle(j + 1);
    out.push_back({{0, 1, 0}, {0, top, 0}, {0.5f, 0.5f}});
    out.push_back({{0, 1, 0}, rim(a0, top), cap_uv(a0, 1)});
    out.push_back({{0, 1, 0}, rim(a1, top), cap_uv(a1, 1)});
  }
  for (std::uint64_t j = 0; j < segments; ++j) {
    const double a0 = angle(j), a1 = angle(j + 1);
    out.push_back({{0, -1, 0}, {0, bottom, 0}, {0.5f, 0.5f}});
    // The bottom fan takes a1 before a0, the reverse of the top, so it faces -y; the flip argument
    // mirrors its texture v.
    out.push_back({{0, -1, 0}, rim(a1, bottom), cap_uv(a1, -1)});
    out.push_back({{0, -1, 0}, rim(a0, bottom), cap_uv(a0, -1)});
  }
  // A quarter turn about x puts the axis along z: y becomes z, z becomes -y.
  for (MeshVertex& v : out) {
    v.position = {v.position.x, -v.position.z, v.position.y};
    v.normal = {v.normal.x, -v.normal.z, v.normal.y};
  }
  return out;
}

// An 88 by 50 mm card facing +z, turned by `angle` about y, lifted 5 mm and pushed to z. Its
// texture v runs upward, unlike box_mesh.
std::vector<MeshVertex> label_quad(float z, float angle) {
  const Vec3 n{0, 0, 1};
  std::vector<MeshVertex> card{
      {n, {-44, -25, 0}, {0, 0}}, {n, {44, -25, 0}, {1, 0}}, {n, {44, 25, 0}, {1, 1}},
      {n, {-44, -25, 0}, {0, 0}}, {n, {44, 25, 0}, {1, 1}},  {n, {-44, 25, 0}, {0, 1}},
  };
  const float c = std::cos(angle), s = std::sin(angle);
  return transform_vertices(std::move(card), Mat4::from_columns({c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 5, z, 1}));
}

std::vector<MeshVertex> label_quads() {
  // The front card sits at z = 4.46 mm facing +z. Turning the back card by pi gives it normal (0,
  // 0, -1) at z = -4.46, so each side of the shell gets one card.
  std::vector<MeshVertex> cards = label_quad(4.46f, 0.0f);
  append(cards, label_quad(-4.46f, std::numbers::pi_v<float>));
  return transform_vertices(std::move(cards), to_scene());
}

// [SECTION] outlines and the extruder --------------------------------------------------------

std::vector<Vec2> shell_outline() {
  // A rounded rectangle, counter-clockwise, starting with the bottom edge; each corner bends over
  // 2.6 mm, from 46.3 to 48.9. It has 2 + 4 x 12 corner steps + 3 straight ends = 53 points. The
  // last corner ends on the first point, which is dropped, leaving 52.
  std::vector<Vec2> ring{{-46.3f, -30.6f}, {46.3f, -30.6f}};
  // Quadratic corner from p0 over control c to p1, without its start point.
  const auto corner = [&](Vec2 p0, Vec2 c, Vec2 p1) {
    // k starts at 1 because the corner's start is already the ring's last point; k = 12 gives t =
    // 1, ending exactly on p1.
    for (int k = 1; k <= 12; ++k) {
      const double t = k / 12.0, s = 1 - t;
      ring.push_back({static_cast<float>(s * s * p0.x + 2 * s * t * c.x + t * t * p1.x),
                      static_cast<float>(s * s * p0.y + 2 * s * t * c.y + t * t * p1.y)});
    }
  };
  corner({46.3f, -30.6f}, {48.9f, -30.6f}, {48.9f, -28.0f});
  ring.push_back({48.9f, 28.0f});
  corner({48.9f, 28.0f}, {48.9f, 30.6f}, {46.3f, 30.6f});
  ring.push_back({-46.3f, 30.6f});
  corner({-46.3f, 30.6f}, {-48.9f, 30.6f}, {-48.9f, 28.0f});
  ring.push_back({-48.9f, -28.0f});
  corner({-48.9f, -28.0f}, {-48.9f, -30.6f}, {-46.3f, -30.6f});
  if (length(ring.back() - ring.front()) < 1e-5f) ring.pop_back();
  return ring;
}

std::vector<Vec2> hub_tooth_hole() {
  std::vector<Vec2> ring;
  // 73 samples every 5 degrees going clockwise, the orientation holes need; the 73rd repeats the
  // first and is dropped, leaving 72. cos(6a) > 0.82 holds for i mod 12 in {0, 1, 11}, where 6a is
  // 0 or ±30 degrees. That gives six teeth of three points at radius 3.1 among points at 4.3.
  for (int i = 0; i <= 72; ++i) {
    const double a = -2 * std::numbers::pi * i / 72.0;
    const double r = std::cos(6 * a) > 0.82 ? 3.1 : 4.3;
    ring.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
  }
  if (length(ring.back() - ring.front()) < 1e-5f) ring.pop_back();
  return ring;
}

// Takes the shape by value so the reorientation below leaves the caller's rings untouched.
std::vector<MeshVertex> extrude_shape(Shape2D shape, const ExtrudeOptions& options) {
  // Outer ring counter-clockwise, holes clockwise, so that every contour's outward side (away
  // from the solid) is on its right.
  if (shape.outer.size() > 1 && !(twice_area(shape.outer) > 0)) std::reverse(shape.outer.begin(), shape.outer.end());
  for (auto& hole : shape.holes) {
    if (hole.size() > 1 && twice_area(hole) > 0) std::reverse(hole.begin(), hole.end());
  }

  // The bevel profile: (outward offset, z) from the bottom round to the top.
  const std::uint64_t s = options.bevel_segments;
  const float b = options.bevel_size, t = options.bevel_thickness, d = options.depth;
  std::vector<Vec2> profile;
  // The profile has 2s + 2 points and 2s + 1 bands: a quarter round from (0, -t) out to (b, 0),
  // the straight wall up to (b, d), then a mirrored quarter round to (0, d + t). With s = 4, b = t
  // = 1.3 and d = 6.2 that is 10 points, with z from -1.3 to 7.5.
  for (std::uint64_t i = 0; i < s; ++i) {
    const double a = static_cast<double>(i) / static_cast<double>(s) * std::numbers::pi / 2;
    profile.push_back({static_cast<float>(b * std::sin(a)), static_cast<float>(-t * std::cos(a))});
  }
  profile.push_back({b, 0});
  profile.push_back({b, d});
  for (std::uint64_t i = s; i-- > 0;) {
    const double a = static_cast<double>(i) / static_cast<double>(s) * std::numbers::pi / 2;
    profile.push_back({static_cast<float>(b * std::sin(a)), static_cast<float>(d + t * std::cos(a))});
  }

  std::vector<MeshVertex> out;
  std::vector<const std::vector<Vec2>*> contours{&shape.outer};
  for (const auto& hole : shape.holes) contours.push_back(&hole);
  std::vector<Vec2> directions;
  for (const std::vector<Vec2>* contour : contours) {
    const std::vector<Vec2>& ring = *contour;
    const std::size_t count = ring.size();
    if (count == 0) continue;
    directions.assign(count, {});
    // Miter direction: the right normal of d1 + d2 divided by k = 1 + cos of the turn, whose
    // length is sqrt(2 / k), so both neighbouring edges move out by exactly the profile offset. A
    // straight run gives k = 2 and the unit normal; a right angle gives k = 1 and a diagonal of
    // length sqrt 2. A near hairpin (k < 1e-4) falls back to the first edge's normal.
    for (std::size_t i = 0; i < count; ++i) {
      const Vec2 prev = ring[(i + count - 1) % count], point = ring[i], next = ring[(i + 1) % count];
      const Vec2 d1 = normalize(point - prev), d2 = normalize(next - point);
      const float k = 1 + dot(d1, d2);
      directions[i] = k < 1e-4f ? Vec2{d1.y, -d1.x} : Vec2{(d1.y + d2.y) / k, -(d1.x + d2.x) / k};
    }
    const auto at = [&](std::size_t i, std::size_t p) {
      const Vec2 q = ring[i] + directions[i] * profile[p].x;
      return Vec3{q.x, q.y, profile[p].y};
    };
    // Each profile band and each edge i to j give one quad of two triangles, with j wrapping back
    // to 0 at the contour's end.
    for (std::size_t p = 0; p + 1 < profile.size(); ++p) {
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = (i + 1) % count;
        push_flat_triangle(out, at(i, p), at(j, p), at(j, p + 1));
        push_flat_triangle(out, at(i, p), at(j, p + 1), at(i, p + 1));
      }
    }
  }

  // Caps over the unmoved points, facing +z at the top and -z at the bottom.
  std::vector<Vec2d> points;
  // Points are concatenated outer first, then holes; hole_starts gives the index where each hole
  // begins.
  std::vector<std::size_t> hole_starts;
  for (const std::vector<Vec2>* contour : contours) {
    if (contour != &shape.outer) hole_starts.push_back(points.size());
    for (const Vec2 p : *contour) points.push_back({p.x, p.y});
  }
  const auto triangles = triangulate(points, hole_starts);
  // If triangulation fails, the walls are returned without caps.
  if (!triangles) return out;
  // The profile's ends have offset 0, so caps over the unmoved points at these heights meet the
  // walls' first and last rows.
  const float z_top = profile.back().y, z_bottom = profile.front().y;
  for (const Triangle& tri : *triangles) {
    const Vec2d pa = points[tri[0]], pb = points[tri[1]], pc = points[tri[2]];
    const double c = (pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x);
    const auto lift = [](Vec2d p, float z) { return Vec3{static_cast<float>(p.x), static_cast<float>(p.y), z}; };
    // c is twice the signed area. The top cap is emitted counter-clockwise (normal +z) and the
    // bottom clockwise (normal -z), whatever order triangulate returned.
    if (c >= 0) {
      push_flat_triangle(out, lift(pa, z_top), lift(pb, z_top), lift(pc, z_top));
    } else {
      push_flat_triangle(out, lift(pa, z_top), lift(pc, z_top), lift(pb, z_top));
    }
    if (c > 0) {
      push_flat_triangle(out, lift(pa, z_bottom), lift(pc, z_bottom), lift(pb, z_bottom));
    } else {
      push_flat_triangle(out, lift(pa, z_bottom), lift(pb, z_bottom), lift(pc, z_bottom));
    }
  }
  return out;
}

// [SECTION] the eight parts --------------------------------------------------------------------

namespace {

struct PartPlan {
  std::uint8_t kind;
  std::vector<MeshVertex> vertices;
};

std::vector<MeshVertex> shell_vertices() {
  // The body: the 52-point outline with two 6.6 mm holes centred at x = ±21.3, y = 3.4, 6.2 deep
  // with a 1.3 bevel. Shifted by -3.1 mm it spans z from -4.4 to 4.4, centred on zero.
  std::vector<MeshVertex> out = transform_vertices(
      extrude_shape({.outer = shell_outline(), .holes = {circle(-21.3f, 3.4f, 6.6f, 24, 15), circle(21.3f, 3.4f, 6.6f, 24, 15)}},
                    {.bevel_segments = 4, .bevel_size = 1.3f, .bevel_thickness = 1.3f, .depth = 6.2f}),
      move(0, 0, -3.1f));
  const Shape2D pad{.outer = {{-35, -31.5f}, {35, -31.5f}, {28.5f, -21}, {-28.5f, -21}}};
  const ExtrudeOptions pad_options{.bevel_segments = 2, .bevel_size = 0.3f, .bevel_thickness = 0.3f, .depth = 1.2f};
  // Each pad spans 1.2 + 2 x 0.3 = 1.8 mm: at +4.1 it covers 3.8 to 5.6, and at -5.3 it covers
  // -5.6 to -3.8, mirror images about z = 0.
  append(out, transform_vertices(extrude_shape(pad, pad_options), move(0, 0, 4.1f)));
  append(out, transform_vertices(extrude_shape(pad, pad_options), move(0, 0, -5.3f)));
  // Two 50 mm bars on each side, at y = -7.6 and 14.4, each 4.55 mm out from the centre.
  for (const float side : {-1.0f, 1.0f}) {
    append(out, transform_vertices(box_mesh(50, 0.9f, 0.5f), move(0, -7.6f, 4.55f * side)));
    append(out, transform_vertices(box_mesh(50, 0.9f, 0.5f), move(0, 14.4f, 4.55f * side)));
  }
  return transform_vertices(std::move(out), to_scene());
}

std::vector<MeshVertex> hub_vertices() {
  std::vector<Vec2> outer;
  for (int i = 0; i < 64; ++i) {
    const double a = 2 * std::numbers::pi * i / 64.0;
    outer.push_back({static_cast<float>(10.8 * std::cos(a)), static_cast<float>(10.8 * std::sin(a))});
  }
  // The -3.1 mm shift runs before to_scene; in the other order it would move the ring 3.1 scene
  // units.
  std::vector<MeshVertex> ring = transform_vertices(
      transform_vertices(extrude_shape({.outer = std::move(outer), .holes = {hub_tooth_hole()}},
                                       {.bevel_segments = 1, .bevel_size = 0.3f, .bevel_thickness = 0.3f, .depth = 6.2f}),
                         move(0, 0, -3.1f)),
      to_scene());
  std::vector<MeshVertex> roller = transform_vertices(cylinder_mesh(20, 2.5f, 7.2f), to_scene());
  // Placements are in scene units and match the shell holes: -21.3, 3.4 mm becomes -0.213, 0.034.
  // The right ring is turned 0.35 rad about its own centre, since the rotation applies before the
  // move.
  const std::pair<std::vector<MeshVertex>, std::vector<Mat4>> parts[] = {
      {std::move(ring), {move(-0.213f, 0.034f, 0), move(0.213f, 0.034f, 0) * rotation_z(0.35f)}},
      {std::move(roller), {move(-0.345f, -0.248f, 0), move(0.345f, -0.248f, 0)}},
  };
  return bake_parts(parts);
}

std::vector<MeshVertex> hardware_vertices() {
  // Ten screws, front and back (z = ±0.035) at five spots, each a cylinder 2.1 mm in radius and
  // 1.1 mm long along z.
  std::vector<Mat4> screws;
  for (const Vec3 p : {Vec3{-0.452f, 0.273f, -0.035f}, Vec3{-0.452f, 0.273f, 0.035f}, Vec3{0.452f, 0.273f, -0.035f},
                       Vec3{0.452f, 0.273f, 0.035f}, Vec3{-0.452f, -0.26f, -0.035f}, Vec3{-0.452f, -0.26f, 0.035f},
                       Vec3{0.452f, -0.26f, -0.035f}, Vec3{0.452f, -0.26f, 0.035f}, Vec3{0, -0.205f, -0.035f},
                       Vec3{0, -0.205f, 0.035f}}) {
    screws.push_back(move(p.x, p.y, p.z));
  }
  const std::pair<std::vector<MeshVertex>, std::vector<Mat4>> parts[] = {
      {transform_vertices(cylinder_mesh(18, 2.1f, 1.1f), to_scene()), std::move(screws)},
      {transform_vertices(cylinder_mesh(10, 0.9f, 7.4f), to_scene()), {move(-0.245f, -0.276f, 0), move(0.245f, -0.276f, 0)}},
      {transform_vertices(box_mesh(11, 0.5f, 5.6f), to_scene()), {move(0, -0.266f, 0)}},
  };
  return bake_parts(parts);
}

// A tape strand from a pack's tangent point p to a guide g (millimetres), on the 1 mm strip.
Mat4 strand(Vec2 p, Vec2 g) {
  // The part-5 strip is box_mesh(1, ...), so 1 mm long, and scaling x by the length in millimetres
  // stretches it from p to g. It is then turned to the segment's angle and centred on the
  // midpoint, converted by mm. Example: p = (0, 0) and g = (3, 4) give length 5, angle atan2(4, 3)
  // and centre (0.015, 0.02).
  const float dx = g.x - p.x, dy = g.y - p.y;
  const float strand_length = std::hypot(dx, dy);
  const float angle = std::atan2(dy, dx);
  return move(mm * (p.x + g.x) / 2, mm * (p.y + g.y) / 2, 0) * rotation_z(angle) * scaling(strand_length, 1.0f, 1.0f);
}

struct PlacedInstance {
  Mat4 local;
  Vec4 colour;
};

// The placements and colours of one part's instances for one box.
void part_instances(std::size_t part, const PileBox& box, std::vector<PlacedInstance>& out) {
  // The part index follows the order of plans in build_cassette_meshes. Local placements are in
  // scene units and are later multiplied by the box placement.
  const Vec4 white{1, 1, 1, 1};
  const Mat4 id = Mat4::identity();
  const float rl = box.left_pack_radius, rr = box.right_pack_radius;
  switch (part) {
    case 0:
      out.push_back({id, {box.shell_grey, box.shell_grey, box.shell_grey, 1}});
      break;
    case 1:
      out.push_back({id, {box.hub_grey, box.hub_grey, box.hub_grey, 1}});
      break;
    case 2:
      out.push_back({id, white});
      break;
    case 3:
      // Part 3 is a cylinder of 1 mm radius, so scaling x and y by a pack radius gives that radius
      // in millimetres, placed at each hub centre.
      out.push_back({move(-0.213f, 0.034f, 0) * scaling(rl, rl, 1.0f), white});
      out.push_back({move(0.213f, 0.034f, 0) * scaling(rr, rr, 1.0f), white});
      break;
    case 4:
      out.push_back({move(0, -0.29f, 0), white});
      break;
    case 5:
      out.push_back({move(0, -0.274f, 0) * scaling(69.0f, 1.0f, 1.0f), white});
      // A 69 mm strip along the bottom, then one strand per side from a point on that pack's
      // circle to a guide at (±37, -25.4). The offset direction (0.35, 0.94) is nearly unit (0.35²
      // + 0.94² ≈ 1.006), so the start sits about one pack radius from the hub centre.
      out.push_back({strand({-21.3f - 0.35f * rl, 3.4f - 0.94f * rl}, {-37, -25.4f}), white});
      out.push_back({strand({21.3f + 0.35f * rr, 3.4f - 0.94f * rr}, {37, -25.4f}), white});
      break;
    case 6: {
      // Each entry's x is the strip's stretch and its y the sideways position, so the middle strip
      // is 12 long at 0. Each box gets five instances, each grey from box.shades[k].
      static constexpr Vec2 leaks[5] = {{5, -0.31f}, {6.5f, -0.175f}, {12, 0}, {6.5f, 0.175f}, {5, 0.31f}};
      for (std::size_t k = 0; k < 5; ++k) {
        const float shade = box.shades[k];
        out.push_back({move(leaks[k].y, -0.303f, 0) * scaling(leaks[k].x, 1.0f, 1.0f), {shade, shade, shade, 1}});
      }
      break;
    }
    default:
      // Part 7, the label cards, carries the box's project_index in the red channel in place of a
      // colour.
      out.push_back({id, {static_cast<float>(box.project_index), 0, 0, 1}});
      break;
  }
}

}  // namespace

CassetteMesh build_cassette_meshes(const Pile& pile) {
  // Array position 0 to 7 matches part_instances' cases; kind is stored separately and is not that
  // position.
  PartPlan plans[8] = {
      {6, shell_vertices()},
      {2, hub_vertices()},
      {4, hardware_vertices()},
      {5, transform_vertices(cylinder_mesh(64, 1.0f, 3.81f), to_scene())},
      {0, transform_vertices(box_mesh(5, 2.6f, 3.6f), to_scene())},
      {7, transform_vertices(box_mesh(1, 0.16f, 3.81f), to_scene())},
      {1, transform_vertices(box_mesh(1, 1.4f, 5.2f), to_scene())},
      {3, label_quads()},
  };
  CassetteMesh mesh;
  mesh.parts.reserve(8);
  // Reused for every box and part, and cleared before each fill.
  std::vector<PlacedInstance> placed;
  for (std::size_t part = 0; part < 8; ++part) {
    CassettePart out;
    out.kind = plans[part].kind;
    out.vertices = std::move(plans[part].vertices);
    out.box_starts.reserve(pile.boxes.size() + 1);
    for (const PileBox& box : pile.boxes) {
      // box_starts[b] is where box b's instances begin. The final entry pushed after the loop
      // closes the last run, so box b's instances run from box_starts[b] up to box_starts[b + 1].
      out.box_starts.push_back(out.instances.size());
      const Mat4 placement = mat_cast<float>(box.placement);
      placed.clear();
      part_instances(part, box, placed);
      // The local placement applies first, then the box's placement, narrowed from double to
      // float.
      for (const PlacedInstance& p : placed) out.instances.push_back({p.colour, placement * p.local});
    }
    out.box_starts.push_back(out.instances.size());
    // Leaves room for every box's instances twice before the visible list has to grow.
    out.visible_instances.reserve(2 * out.instances.size());
    mesh.parts.push_back(std::move(out));
  }
  return mesh;
}

}  // namespace portfolio
