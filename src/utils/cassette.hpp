// The cassette model shared by every cassette of the tower: eight part meshes built once on the
// CPU (in millimetres, scaled by 0.01 into scene units) and, per part, the instances of every pile
// box. It does no GPU work: the scene turns each part into one instanced draw.
//
// Main thread, at start-up; pure functions over plain lists. Nothing here fails: a cap that
// cannot be triangulated is left out, a degenerate triangle gets a zero normal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "utils/math.hpp"

namespace portfolio {

struct Pile;

// The vertex buffer layout of every scene draw: normal (location 0), position (1), uv (2).
struct MeshVertex {
  Vec3 normal;
  Vec3 position;
  Vec2 uv;
};
static_assert(sizeof(MeshVertex) == 32);
static_assert(offsetof(MeshVertex, normal) == 0);
static_assert(offsetof(MeshVertex, position) == 12);
static_assert(offsetof(MeshVertex, uv) == 24);

// The instance buffer layout of every scene draw: colour (location 3), then the model matrix's
// four columns (locations 4 to 7). Label instances carry the project index in colour.x.
struct SceneInstance {
  Vec4 colour;
  Mat4 model;
};
static_assert(sizeof(SceneInstance) == 80);
static_assert(offsetof(SceneInstance, colour) == 0);
static_assert(offsetof(SceneInstance, model) == 16);

// One part of the model: one material, one mesh, the instances of all pile boxes.
struct CassettePart {
  std::vector<SceneInstance> instances;  // box by box in pile order
  std::vector<MeshVertex> vertices;      // triangle list, scene units
  // box_starts[b] is the first instance of pile box b; the last entry is the instance count.
  std::vector<std::uint64_t> box_starts;
  // Refilled each frame with the instances of the visible copies; capacity 2 x instances.
  std::vector<SceneInstance> visible_instances;
  std::uint8_t kind = 0;  // material kind
};

// The eight parts in draw-list order: shell, hubs and rollers, hardware, tape packs, head shield,
// tape, light leaks, labels.
struct CassetteMesh {
  std::vector<CassettePart> parts;
};

// A planar shape for the extruder: counter-clockwise or clockwise rings, either is accepted.
struct Shape2D {
  std::vector<Vec2> outer;
  std::vector<std::vector<Vec2>> holes;
};

struct ExtrudeOptions {
  std::uint64_t bevel_segments = 1;
  float bevel_size = 0.0f;
  float bevel_thickness = 0.0f;
  float depth = 1.0f;
};

// Builds the eight parts with the instances of every box of `pile`.
CassetteMesh build_cassette_meshes(const Pile& pile);

// The 52-point counter-clockwise shell outline (97.8 x 61.2 mm, 2.6 mm corners).
std::vector<Vec2> shell_outline();
// The 72-point clockwise toothed hole of the hub ring (radius 3.1 on the teeth, 4.3 elsewhere).
std::vector<Vec2> hub_tooth_hole();

std::vector<MeshVertex> box_mesh(float width, float height, float depth);
// Closed cylinder centred on the origin with its axis along z.
std::vector<MeshVertex> cylinder_mesh(std::uint64_t segments, float radius, float length);
// Bevelled extrusion along z from the bevel's -thickness to depth + thickness; takes the shape
// by value because it re-winds the rings.
std::vector<MeshVertex> extrude_shape(Shape2D shape, const ExtrudeOptions& options);
// One 88 x 50 mm label card at `z`, turned by `angle` about y (millimetres).
std::vector<MeshVertex> label_quad(float z, float angle);
// The front and back label cards, in scene units.
std::vector<MeshVertex> label_quads();

// Appends a flat-shaded triangle; a degenerate one gets the normal (0, 0, 0).
void push_flat_triangle(std::vector<MeshVertex>& vertices, Vec3 p0, Vec3 p1, Vec3 p2);
// Positions by M, normals by the inverse transpose of M's upper 3 x 3 (then normalised).
std::vector<MeshVertex> transform_vertices(std::vector<MeshVertex> vertices, const Mat4& matrix);
// One transformed copy of each mesh per placement, in order.
std::vector<MeshVertex> bake_parts(
    std::span<const std::pair<std::vector<MeshVertex>, std::vector<Mat4>>> parts);

}  // namespace portfolio
