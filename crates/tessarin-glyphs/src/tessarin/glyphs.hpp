// Glyph geometry for GPU text, with no GPU and no font parser of its own:
// - `GlyphOutline`, the outline sink a font parser's outline walk feeds: lines and cubics become
//   quadratic curves, contours are stored as P0, C1, P1, C2, P2, ... in em units;
// - curve texels (`pack_contour_texels`) and the band lists of a glyph (`build_glyph_bands`,
//   `build_glyph_geometry`): each curve listed in the horizontal and vertical bands it touches,
//   sorted so that a shader can stop early;
// - a length-checked reader of the OpenType layout tables (GSUB single substitutions by feature
//   tag, GPOS pair adjustments of the "kern" feature) over the raw table bytes.
//
// Threading: plain values and pure functions; share freely, mutate from one thread.
// Errors: nothing throws; malformed table bytes read as "no lookup / no adjustment"; an outline
// that degenerates yields no curves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessarin::glyphs {

using Point = std::array<float, 2>;

// [SECTION] Outline builder

struct GlyphOutline {
  std::vector<std::vector<Point>> contours;
  Point current{};
  Point start{};
  float scale = 1.0f;  // 1 / units per em

  explicit GlyphOutline(float scale = 1.0f) : scale(scale) {}
  void move_to(Point p);
  void line_to(Point p);
  void quad_to(Point c, Point p);
  void curve_to(Point c1, Point c2, Point p);
  void close();

 private:
  void append(Point p);
  bool open_ = false;
};

// Number of quadratics a cubic from p0 becomes (1..16, growing with the cube root of its third
// difference).
std::uint32_t cubic_quadratic_count(Point p0, Point c1, Point c2, Point p);

// [SECTION] Curve texels and bands

using Texel = std::array<float, 4>;

// ceil(n / 2) texels (P0, C1), (P1, C2), ...; the last one holds the final end point in its first half.
void pack_contour_texels(std::span<const Point> contour, std::vector<Texel>& out);

struct CurveBandEntry {
  std::array<float, 2> range{};  // min and max along the split axis
  std::array<float, 2> other{};  // min and max along the other axis (max is the sort key)
  std::uint32_t texel = 0;       // absolute index of the curve's first texel
  std::uint8_t flat = 0;         // the three split-axis coordinates are equal
};

// The band count (1..16) with the smallest worst band, and each band's texel indices sorted by the
// other axis' maximum, descending.
std::vector<std::vector<std::uint32_t>> build_glyph_bands(std::span<const CurveBandEntry> entries,
                                                          float lo, float hi);

// Everything a glyph adds to the curve and band arrays.
struct GlyphGeometry {
  bool has_outline = false;
  std::vector<Texel> texels;        // to append at `texel_base`
  std::vector<std::uint32_t> band_block;  // header (nh + nv pairs [count, start]) then the lists
  std::array<float, 2> band_scale{};
  std::array<float, 2> band_offset{};
  std::array<std::uint32_t, 2> last_band{};  // nv - 1, nh - 1
  Point min{};
  Point max{};
};

// From a closed outline: drops contours of fewer than three points, packs texels (indices start at
// `texel_base`), builds both band directions. No outline when nothing remains or the box is empty.
GlyphGeometry build_glyph_geometry(const GlyphOutline& outline, std::uint32_t texel_base);

// [SECTION] OpenType layout tables

// Tag from four characters.
constexpr std::uint32_t tag(char a, char b, char c, char d) {
  return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
         (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

// Lookup indices of every feature with `feature_tag` in a GSUB or GPOS table's feature list, in
// feature-list order (duplicates kept).
std::vector<std::uint16_t> feature_lookups(std::span<const std::uint8_t> table, std::uint32_t feature_tag);

// Lookup indices of the GPOS "kern" features, ascending, without duplicates.
std::vector<std::uint16_t> kern_lookups(std::span<const std::uint8_t> gpos);

// The first single substitution (formats 1 and 2) of the features tagged `feature_tag`, in feature
// order, lookups and subtables in order, that covers the glyph; none when no subtable covers it.
std::optional<std::uint16_t> single_substitution(std::span<const std::uint8_t> gsub,
                                                 std::uint32_t feature_tag, std::uint16_t glyph);

// The x-advance adjustment of the first glyph of the first pair adjustment subtable (formats 1
// and 2) of the given lookups, in order, that covers the pair; 0 when none.
std::int32_t pair_adjustment(std::span<const std::uint8_t> gpos, std::span<const std::uint16_t> lookups,
                             std::uint16_t left, std::uint16_t right);

// Coverage index of a glyph in a coverage table at `offset` of `table`; none when not covered.
std::optional<std::uint16_t> coverage_index(std::span<const std::uint8_t> table, std::uint64_t offset,
                                            std::uint16_t glyph);
// Class of a glyph in a class definition at `offset` (0 when not listed).
std::uint16_t glyph_class(std::span<const std::uint8_t> table, std::uint64_t offset, std::uint16_t glyph);

}  // namespace tessarin::glyphs
