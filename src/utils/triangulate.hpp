// Ear-clipping triangulation of a simple polygon with holes: the holes are bridged into the outer
// ring, then ears are clipped. Either winding is accepted for every ring; collinear and repeated
// points are tolerated.
//
// Pure function, any thread. Failure (too few points, hole starts out of order or out of range,
// non-finite coordinates, or a polygon it cannot finish) is reported as no result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "utils/math.hpp"

namespace portfolio {

using Triangle = std::array<std::uint32_t, 3>;

// `points` holds the outer ring followed by the holes; `hole_starts` the index of each hole's
// first point, ascending. The triangles index into `points` and are all counter-clockwise
// (positive area, y up), whichever winding the rings came with.
std::optional<std::vector<Triangle>> triangulate(std::span<const Vec2d> points,
                                                 std::span<const std::size_t> hole_starts);

}  // namespace portfolio
