// Curve texels and the horizontal and vertical band lists of a glyph.
#include <algorithm>
#include <bit>
#include <cstring>

#include "tessarin/glyphs.hpp"

namespace tessarin::glyphs {
namespace {

// Turns a closed GlyphOutline into GPU-ready glyph geometry. build_glyph_geometry keeps contours
// of three or more points, measures their bounding box, makes one horizontal and one vertical
// CurveBandEntry per quadratic and appends each contour's points as texels through
// pack_contour_texels. build_glyph_bands then chooses a band count per axis and lists, for each
// band, the texel indices of the curves crossing it. The two band sets are flattened into one
// band_block, horizontal first, with the scale and offset that map a point to a band index.
constexpr float kEpsilon = 1.0f / 1024.0f;
constexpr std::uint32_t kMaxBands = 16;

// Total order of f32 as an unsigned key.
std::uint32_t order_key(float f) {
  // Makes unsigned order match float order: negatives have every bit flipped so larger magnitudes
  // sort lower, and non-negatives get the sign bit so they sort above all negatives. For example,
  // -1.0f (0xBF800000) gives 0x407FFFFF, and 1.0f (0x3F800000) gives 0xBF800000.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// A flat entry, whose three split-axis coordinates are equal, is never listed; otherwise this is
// an overlap test of two closed intervals.
bool in_band(const CurveBandEntry& e, float low, float high) {
  return !e.flat && e.range[1] >= low && e.range[0] <= high;
}

}  // namespace

void pack_contour_texels(std::span<const Point> contour, std::vector<Texel>& out) {
  // Pairs consecutive points; an odd count leaves the last texel's second half zero. For example,
  // 5 points P0 C1 P1 C2 P2 give (P0,C1), (P1,C2), (P2,0,0), so curve k spans its own texel and
  // the first half of the next.
  for (std::size_t i = 0; i < contour.size(); i += 2) {
    const Point a = contour[i];
    const Point b = i + 1 < contour.size() ? contour[i + 1] : Point{0.0f, 0.0f};
    out.push_back({a[0], a[1], b[0], b[1]});
  }
}

std::vector<std::vector<std::uint32_t>> build_glyph_bands(std::span<const CurveBandEntry> entries,
                                                          float lo, float hi) {
  // One empty band rather than none, so callers always see at least one band and size() - 1 cannot
  // wrap.
  if (entries.empty()) return {{}};
  const float extent = hi - lo;
  // Band i of n covers its equal share of [lo, hi], widened by kEpsilon on both sides so a curve
  // touching a boundary lands in both neighbours. For example, with lo 0, hi 1, n 4 and i 1, the
  // band is [0.25 - 1/1024, 0.5 + 1/1024].
  auto band_bounds = [&](std::uint32_t n, std::uint32_t i) {
    return std::array<float, 2>{lo + float(i) * extent / float(n) - kEpsilon,
                                lo + float(i + 1) * extent / float(n) + kEpsilon};
  };
  std::uint32_t best = 1;
  std::size_t best_cost = SIZE_MAX;
  // The cost of n is its fullest band; the strict < keeps the smallest n on a tie.
  for (std::uint32_t n = 1; n <= kMaxBands; ++n) {
    std::size_t cost = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const auto [low, high] = band_bounds(n, i);
      std::size_t count = 0;
      for (const CurveBandEntry& e : entries) count += in_band(e, low, high) ? 1 : 0;
      cost = std::max(cost, count);
    }
    if (cost < best_cost) {
      best_cost = cost;
      best = n;
    }
  }
  // Membership is recomputed for the chosen count only.
  std::vector<std::vector<std::uint32_t>> bands(best);
  std::vector<const CurveBandEntry*> members;
  for (std::uint32_t i = 0; i < best; ++i) {
    const auto [low, high] = band_bounds(best, i);
    members.clear();
    for (const CurveBandEntry& e : entries) {
      if (in_band(e, low, high)) members.push_back(&e);
    }
    // Descending maximum on the other axis; stable_sort keeps entry order among equal keys.
    std::stable_sort(members.begin(), members.end(), [](const CurveBandEntry* a, const CurveBandEntry* b) {
      return order_key(a->other[1]) > order_key(b->other[1]);
    });
    bands[i].reserve(members.size());
    for (const CurveBandEntry* e : members) bands[i].push_back(e->texel);
  }
  return bands;
}

GlyphGeometry build_glyph_geometry(const GlyphOutline& outline, std::uint32_t texel_base) {
  GlyphGeometry g;
  std::vector<const std::vector<Point>*> kept;
  for (const auto& contour : outline.contours) {
    if (contour.size() >= 3) kept.push_back(&contour);
  }
  // With no contour left, has_outline stays false and every array stays empty.
  if (kept.empty()) return g;
  Point lo = (*kept[0])[0], hi = lo;
  for (const auto* contour : kept) {
    for (const Point& p : *contour) {
      lo = {std::min(lo[0], p[0]), std::min(lo[1], p[1])};
      hi = {std::max(hi[0], p[0]), std::max(hi[1], p[1])};
    }
  }
  // A zero-width or zero-height box (or NaN) yields no outline; this also keeps the divisions in
  // band_scale nonzero.
  if (!(hi[0] > lo[0]) || !(hi[1] > lo[1])) return g;

  std::vector<CurveBandEntry> horizontal, vertical;
  for (const auto* contour : kept) {
    // Texels of earlier contours are counted so indices are absolute.
    const std::uint32_t base = texel_base + static_cast<std::uint32_t>(g.texels.size());
    // A contour of an even point count ends without an end point for its last control: the
    // unpaired point is ignored.
    const std::size_t curves = (contour->size() - 1) / 2;
    for (std::size_t k = 0; k < curves; ++k) {
      const Point a = (*contour)[2 * k], c = (*contour)[2 * k + 1], b = (*contour)[2 * k + 2];
      const std::uint32_t texel = base + static_cast<std::uint32_t>(k);
      const auto minmax = [](float x, float y, float z) {
        return std::array<float, 2>{std::min({x, y, z}), std::max({x, y, z})};
      };
      // Horizontal bands split along y and sort by x; vertical bands the reverse.
      horizontal.push_back({.range = minmax(a[1], c[1], b[1]), .other = minmax(a[0], c[0], b[0]),
                            .texel = texel, .flat = std::uint8_t(a[1] == c[1] && c[1] == b[1])});
      vertical.push_back({.range = minmax(a[0], c[0], b[0]), .other = minmax(a[1], c[1], b[1]),
                          .texel = texel, .flat = std::uint8_t(a[0] == c[0] && c[0] == b[0])});
    }
    // Packs exactly 2 * curves + 1 points, giving curves + 1 texels, which the next contour's base
    // accounts for.
    pack_contour_texels(std::span(*contour).first(2 * curves + 1), g.texels);
  }
  const auto h = build_glyph_bands(horizontal, lo[1], hi[1]);
  const auto v = build_glyph_bands(vertical, lo[0], hi[0]);
  // Header slots come first, horizontal bands then vertical. For example, h sizes {3, 1} and v
  // sizes {2} give header 6 and slots [3,6], [1,9], [2,10].
  const std::size_t header = 2 * (h.size() + v.size());
  g.band_block.assign(header, 0);
  std::size_t slot = 0;
  for (const auto* list : {&h, &v}) {
    for (const auto& band : *list) {
      g.band_block[slot * 2] = static_cast<std::uint32_t>(band.size());
      g.band_block[slot * 2 + 1] = static_cast<std::uint32_t>(g.band_block.size());
      g.band_block.insert(g.band_block.end(), band.begin(), band.end());
      slot += 1;
    }
  }
  const float nv = float(v.size()), nh = float(h.size());
  // A point maps to a band index by p * scale + offset. For example, lo 0.1, hi 0.6 and nv 4 give
  // scale 8 and offset -0.8, so x 0.35 maps to 2.
  g.band_scale = {nv / (hi[0] - lo[0]), nh / (hi[1] - lo[1])};
  g.band_offset = {-lo[0] * g.band_scale[0], -lo[1] * g.band_scale[1]};
  g.last_band = {static_cast<std::uint32_t>(v.size() - 1), static_cast<std::uint32_t>(h.size() - 1)};
  g.min = lo;
  g.max = hi;
  g.has_outline = true;
  return g;
}

}  // namespace tessarin::glyphs
