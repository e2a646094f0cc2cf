// [SECTION] Frame set-up and the common push rule
// [SECTION] Lines and polylines
// [SECTION] Outlines and quads
// [SECTION] Orbit rings
#include "classes/painter.hpp"

#include <algorithm>
#include <cstdint>
#include <cmath>

namespace portfolio {

namespace {
constexpr float dash_3_4[] = {3, 4};
constexpr float dash_6_5[] = {6, 5};
constexpr float dash_1_4[] = {1, 4};
constexpr float dash_12_6[] = {12, 6};
// The default outline and ring colour: light grey at 0.85 alpha.
constexpr Vec4 light{236.0f / 255.0f, 236.0f / 255.0f, 236.0f / 255.0f, 0.85f};
constexpr float tau = 6.283185307179586f;

// Returns the length itself (square root), not the squared length.
float length2(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
}  // namespace

// Index 0 is an empty pattern, which polyline draws solid; the others alternate drawn and gap
// lengths in points.
const std::array<DashPattern, 5> dash_patterns = {DashPattern{}, DashPattern{dash_3_4}, DashPattern{dash_6_5},
                                                  DashPattern{dash_1_4}, DashPattern{dash_12_6}};

// [SECTION] Frame set-up and the common push rule

Painter::Painter() : instances(painter_initial_instances) {
  pending_uploads.reserve(256);
  glyph_cache.reserve(2048);
  ring_points_.reserve(73);
  visible_.reserve(73);
  run_.reserve(256);
  run_keys_.reserve(256);
  latin_.resize(6);
  // One entry per style and ordered pair of latin characters, each starting as pair_unasked.
  latin_pairs_.assign(std::tuple_size_v<decltype(PainterFonts::styles)> * latin_characters * latin_characters,
                      pair_unasked);
}

void Painter::begin_frame(float display_scale, Vec2 viewport) {
  instances.clear();
  // A clip of plus or minus 1e9 leaves the whole frame unclipped until a caller narrows it.
  clip = {-1e9f, -1e9f, 1e9f, 1e9f};
  opacity = 1.0f;
  scale = display_scale;
  size = viewport;
}

namespace {
bool push_pixels(Painter& p, std::uint32_t kind, Vec2 origin, Vec2 across, Vec2 down, Vec4 colour, Vec4 uv,
                 Vec4 parameters, std::uint32_t kind_y) {
  // The current opacity multiplies into alpha, and the instance stores the product.
  const float alpha = colour.w * p.opacity;
  if (!(alpha > 0.0f)) return false;  // also NaN
  colour.w = alpha;
  p.instances.push_back(PainterInstance{.origin = origin,
                                        .across = across,
                                        .down = down,
                                        .uv = uv,
                                        .color = colour,
                                        .clip = p.clip,
                                        .parameters = parameters,
                                        .kind = {kind, kind_y}});
  return true;
}
}  // namespace

bool Painter::quad(std::uint32_t kind, Vec2 origin, Vec2 across, Vec2 down, Vec4 colour, Vec4 uv, Vec4 parameters,
                   std::uint32_t kind_y) {
  // Only the geometry is scaled from points to pixels; uv and parameters pass through, so callers
  // such as circle and spotlight scale their parameters themselves.
  return push_pixels(*this, kind, origin * scale, across * scale, down * scale, colour, uv, parameters, kind_y);
}

// [SECTION] Lines and polylines

namespace {
// The quad of a line between the pixel points a and b, with its caps; false for a line too
// short to draw without caps.
struct LineQuad {
  Vec2 origin, across, down;
};
inline bool line_quad(Vec2 a, Vec2 b, float width_px, bool start_cap, bool end_cap, LineQuad& quad) {
  const Vec2 d = b - a;
  const float len = length2(d);
  // A line with a cap still draws when it has zero length: it becomes a width x width square along
  // +x.
  if (!(len >= 1e-4f) && !start_cap && !end_cap) return false;  // also NaN
  // A zero, NaN or infinite length falls back to the +x direction.
  const Vec2 dir = len > 0.0f && std::isfinite(len) ? d * (1.0f / len) : Vec2{1.0f, 0.0f};
  const float half = width_px / 2.0f;
  float drawn = len;
  if (start_cap) {
    a = a - dir * half;
    drawn += half;
  }
  if (end_cap) drawn += half;
  // The origin sits half a width to one side of a; across runs along the line, and down spans the
  // full width to the other side.
  quad = {a + Vec2{dir.y, -dir.x} * half, dir * drawn, Vec2{-dir.y, dir.x} * width_px};
  return true;
}
}  // namespace

void Painter::push_line_pixels(Vec2 a, Vec2 b, Vec4 colour, float width_px, bool start_cap, bool end_cap) {
  LineQuad q;
  if (line_quad(a, b, width_px, start_cap, end_cap, q)) {
    push_pixels(*this, KIND_LINE, q.origin, q.across, q.down, colour, {}, {}, 0);
  }
}

void Painter::line(Vec2 start, Vec2 end, Vec4 colour, float width, bool start_cap, bool end_cap) {
  // Checked early so invisible lines skip the quad maths; push_pixels checks again.
  if (!(colour.w * opacity > 0.0f)) return;
  push_line_pixels(start * scale, end * scale, colour, width * scale, start_cap, end_cap);
}

void Painter::polyline(std::span<const Vec2> points, Vec4 colour, DashPattern dashes, float width, float phase,
                       bool caps) {
  if (points.size() < 2 || !(colour.w * opacity > 0.0f)) return;
  const std::size_t segments = points.size() - 1;
  // An odd pattern is used twice over; negative or NaN entries count as 0.
  const std::size_t base = dashes.size();
  // Doubling keeps even entries drawn: {3} becomes 3 on, 3 off, and {3, 4, 5} becomes on 3, off 4,
  // on 5, off 3, on 4, off 5.
  const std::size_t count = base % 2 == 1 ? 2 * base : base;
  // Entry i of the pattern used, i < count; the walk steps through them without a division.
  auto entry = [&](std::size_t i) {
    const float e = dashes[i < base ? i : i - base];
    return e > 0.0f ? e : 0.0f;
  };
  auto after = [count](std::size_t i) { return i + 1 == count ? 0 : i + 1; };
  float total = 0.0f;
  for (std::size_t i = 0; i < count; ++i) total += entry(i);
  // An empty, all-zero or non-finite pattern draws solid lines, with caps only at the two ends of
  // the whole polyline.
  if (count == 0 || !(total > 0.0f) || !std::isfinite(total)) {
    for (std::size_t i = 0; i < segments; ++i)
      line(points[i], points[i + 1], colour, width, caps && i == 0, caps && i + 1 == segments);
    return;
  }
  // Folds the phase into one period, then the walk finds the entry it falls in. Pattern {3, 4}
  // with phase 9 gives offset 2, entry 0 with 1 left; phase -1 gives offset 6, entry 1 with 1
  // left.
  float offset = std::fmod(phase, total);
  if (!std::isfinite(offset)) offset = 0.0f;
  if (offset < 0.0f) offset += total;
  std::size_t n = 0;
  // The guard stops after one pass through the pattern, so zero entries or rounding cannot loop
  // forever.
  for (std::size_t guard = 0; guard < count && offset >= entry(n); ++guard) {
    offset -= entry(n);
    n = after(n);
  }
  float left = entry(n) - offset;
  // Whether the next piece starts a new entry, and so gets a start cap, rather than continuing one
  // from the previous segment.
  bool previous_ended = true;
  const float width_px = width * scale;
  // Every drawn piece is a copy of this with its quad written in: copying an instance that is
  // already in memory is cheaper than putting each one together anew.
  const PainterInstance piece_instance{.origin = {},
                                       .across = {},
                                       .down = {},
                                       .uv = {},
                                       .color = {colour.x, colour.y, colour.z, colour.w * opacity},
                                       .clip = clip,
                                       .parameters = {},
                                       .kind = {KIND_LINE, 0}};
  for (std::size_t i = 0; i < segments; ++i) {
    const Vec2 a = points[i];
    const Vec2 d = points[i + 1] - a;
    const float seg = length2(d);
    // A non-finite segment is skipped whole; the dash state carries over to the next segment.
    if (!std::isfinite(seg)) continue;
    const Vec2 dir = seg > 0.0f ? d * (1.0f / seg) : Vec2{1.0f, 0.0f};
    const bool last = i + 1 == segments;
    float pos = 0.0f;
    // Each pass takes one piece; an entry of length 0 is stepped over without drawing.
    for (std::size_t guard = 0; guard < 1u << 20; ++guard) {
      const float remaining = seg - pos;
      const float piece = std::min(left, remaining);
      // A leftover of at most 1e-4 counts as the end of the entry, so float remainders do not
      // leave slivers.
      const bool ends_entry = left - piece <= 1e-4f;
      const bool reaches_end = piece >= remaining;
      // As `line` draws it; the colour was checked above.
      LineQuad q;
      // Only even entries draw. A piece is capped at its start only when it begins its entry, and
      // at its end when its entry finishes there or the polyline ends, so a dash bent over a
      // corner has no caps at the joint.
      if (n % 2 == 0 && line_quad((a + dir * pos) * scale, (a + dir * (pos + piece)) * scale, width_px,
                                  caps && previous_ended, caps && (ends_entry || (last && reaches_end)), q)) {
        instances.push_back(piece_instance);
        PainterInstance& out = instances.back();
        out.origin = q.origin;
        out.across = q.across;
        out.down = q.down;
      }
      pos += piece;
      left -= piece;
      if (ends_entry) {
        n = after(n);
        left = entry(n);
        previous_ended = true;
      } else {
        previous_ended = false;
      }
      // When a piece ends both its entry and the segment, the next segment starts at the next
      // entry.
      if (reaches_end) break;
    }
  }
}

// [SECTION] Outlines and quads

void Painter::frame(Vec4 r, DashPattern dashes) {
  if (!dashes.empty()) {
    // A dashed outline walks the closed rectangle from the top left corner, clockwise on screen, 1
    // point wide without caps.
    const Vec2 corners[] = {{r.x, r.y}, {r.x + r.z, r.y}, {r.x + r.z, r.y + r.w}, {r.x, r.y + r.w}, {r.x, r.y}};
    polyline(corners, light, dashes, 1.0f, 0.0f, false);
    return;
  }
  const float x = r.x, y = r.y, w = r.z, h = r.w;
  // A solid outline is four bars 1 point thick centred on the edges. The top and bottom bars span
  // w + 1 to cover the corners, and the sides fill the h - 1 between them, so no area is covered
  // twice.
  quad(KIND_RECT, {x - 0.5f, y - 0.5f}, {w + 1.0f, 0.0f}, {0.0f, 1.0f}, light);
  quad(KIND_RECT, {x - 0.5f, y + h - 0.5f}, {w + 1.0f, 0.0f}, {0.0f, 1.0f}, light);
  quad(KIND_RECT, {x - 0.5f, y + 0.5f}, {1.0f, 0.0f}, {0.0f, h - 1.0f}, light);
  quad(KIND_RECT, {x + w - 0.5f, y + 0.5f}, {1.0f, 0.0f}, {0.0f, h - 1.0f}, light);
}

bool Painter::rect(Vec4 r, Vec4 colour) { return quad(KIND_RECT, {r.x, r.y}, {r.z, 0.0f}, {0.0f, r.w}, colour); }

bool Painter::disc(Vec2 centre, float diameter, Vec4 colour) {
  const float r = diameter / 2.0f;
  return quad(KIND_DISC, {centre.x - r, centre.y - r}, {diameter, 0.0f}, {0.0f, diameter}, colour);
}

bool Painter::circle(Vec2 centre, float radius, float stroke, Vec4 colour) {
  // The quad reaches the outer edge of the stroke, radius plus half the stroke; the radius and
  // stroke go to the shader in pixels.
  const float half = radius + stroke / 2.0f;
  return quad(KIND_CIRCLE, {centre.x - half, centre.y - half}, {2.0f * half, 0.0f}, {0.0f, 2.0f * half}, colour, {},
              {radius * scale, stroke * scale, 0.0f, 0.0f});
}

bool Painter::still(Vec4 r, std::uint32_t layer, float alpha, Vec4 uv) {
  // The stills layer travels in kind.y; pixels uses it the same way, and the video kinds carry
  // colour bits there.
  return quad(KIND_STILL, {r.x, r.y}, {r.z, 0.0f}, {0.0f, r.w}, {1, 1, 1, alpha}, uv, {}, layer);
}
bool Painter::pixels(Vec4 r, std::uint32_t layer, float alpha, Vec4 uv) {
  return quad(KIND_PIXELS, {r.x, r.y}, {r.z, 0.0f}, {0.0f, r.w}, {1, 1, 1, alpha}, uv, {}, layer);
}
bool Painter::video(Vec4 r, std::uint32_t colour_bits, float alpha, Vec4 uv) {
  return quad(KIND_VIDEO, {r.x, r.y}, {r.z, 0.0f}, {0.0f, r.w}, {1, 1, 1, alpha}, uv, {}, colour_bits);
}
bool Painter::video_pixels(Vec4 r, std::uint32_t colour_bits, float alpha, Vec4 uv) {
  return quad(KIND_VIDEO_PIXELS, {r.x, r.y}, {r.z, 0.0f}, {0.0f, r.w}, {1, 1, 1, alpha}, uv, {}, colour_bits);
}

bool Painter::spotlight(Vec2 centre, float inner, float outer, Vec4 colour) {
  // The quad is the viewport size passed through quad's scaling; the centre and radii are scaled
  // into pixels here.
  return quad(KIND_SPOTLIGHT, {0.0f, 0.0f}, {size.x, 0.0f}, {0.0f, size.y}, colour, {},
              {centre.x * scale, centre.y * scale, inner * scale, outer * scale});
}

// [SECTION] Orbit rings

OrbitRing OrbitRing::random(std::uint32_t& state) {
  Mulberry32 rng{state};
  double r[28];
  // All 28 draws are made first, so each property reads a fixed draw number whichever branches are
  // taken.
  for (double& v : r) v = rng.next();
  auto at = [&](int k) { return r[k - 1]; };  // the k-th draw, k from 1
  OrbitRing ring;
  const bool satellites = at(1) < 0.55;
  const double range = at(2) < 0.5 ? 0.7 : 3.141592653589793;
  ring.tilt = static_cast<float>((2.0 * at(3) - 1.0) * range);
  // floor(5 x draw) picks one of the five patterns; the min keeps an index of 5 in range.
  ring.dashes = dash_patterns[std::min<std::size_t>(static_cast<std::size_t>(std::floor(5.0 * at(4))), 4)];
  ring.dash_speed = static_cast<float>(60.0 * at(5) - 30.0);
  ring.start_delay = static_cast<float>(0.35 * at(6));
  ring.longitude = at(7) < 0.45 ? 1 : 0;
  ring.alpha = static_cast<float>(0.18 + 0.57 * at(8));
  ring.turn_x = static_cast<float>(0.7 * at(9) - 0.35);
  ring.turn_z = static_cast<float>(0.7 * at(10) - 0.35);
  int m = 11;
  if (satellites) {
    // From 1 to 3 satellites, each using five draws starting at draw 12.
    const float count = std::min(std::floor(static_cast<float>(1.0 + 3.0 * at(11))), 3.0f);
    ring.satellite_count = static_cast<std::uint64_t>(count);
    for (int j = 0; j < static_cast<int>(ring.satellite_count); ++j) {
      OrbitSatellite& s = ring.satellites[static_cast<std::size_t>(j)];
      s.square = at(12 + 5 * j) < 0.3 ? 1 : 0;
      s.offset = static_cast<float>(at(13 + 5 * j));
      s.size = static_cast<float>(1.5 + 1.7 * at(14 + 5 * j));
      const double rate = 0.04 + 0.18 * at(15 + 5 * j);
      s.rate = static_cast<float>(at(16 + 5 * j) < 0.5 ? -rate : rate);
    }
    // m is the draw that picks the line width: 11 without satellites, and 17, 22 or 27 with 1, 2
    // or 3.
    m = 12 + 5 * static_cast<int>(ring.satellite_count);
  }
  static constexpr float widths[] = {0.75f, 1.0f, 1.0f, 1.5f};
  ring.line_width = widths[std::min<std::size_t>(static_cast<std::size_t>(std::floor(4.0 * at(m))), 3)];
  // The caller's state is advanced from its original value by m calls of next_u32, not by the 28
  // draws made above.
  Mulberry32 advance{state};
  for (int i = 0; i < m; ++i) advance.next_u32();
  state = advance.state;
  return ring;
}

namespace {
// The cosine and sine of the 73 point angles of a ring, (i / 72) x 2 pi.
const std::array<std::array<float, 2>, 73> ring_angles = [] {
  std::array<std::array<float, 2>, 73> out{};
  // There are 73 points; the last repeats angle 0, so a full ring closes.
  for (std::size_t i = 0; i <= 72; ++i) {
    const float a = static_cast<float>(i) / 72.0f * tau;
    out[i] = {std::cos(a), std::sin(a)};
  }
  return out;
}();
}  // namespace

void Painter::orbit_rings(std::span<const OrbitRing> rings, Vec3 radii, const Mat4& model,
                          const Mat4& view_projection, float fade, float time, float envelope_time) {
  const float before = opacity;
  const Mat4 transform = view_projection * model;
  // Only the first eight rings are drawn.
  for (const OrbitRing& ring : rings.first(std::min<std::size_t>(rings.size(), 8))) {
    // Each ring grows in over half a unit of envelope_time after its start delay: 0.25 past the
    // delay gives g = 0.5.
    const float g = std::clamp(2.0f * (envelope_time - ring.start_delay), 0.0f, 1.0f);
    if (!(g > 0.0f)) continue;
    ring_points_.clear();
    visible_.clear();
    const float cx = std::cos(ring.turn_x), sx = std::sin(ring.turn_x);
    const float cz = std::cos(ring.turn_z), sz = std::sin(ring.turn_z);
    // The latitude, or the meridian's azimuth.
    const float l = ring.longitude == 0 ? std::clamp(ring.tilt, -1.2f, 1.2f) : ring.tilt;
    const float cl = std::cos(l), sl = std::sin(l);
    for (std::size_t i = 0; i <= 72; ++i) {
      const auto [ca, sa] = ring_angles[i];
      Vec3 p;
      if (ring.longitude == 0) {
        p = {radii.x * cl * ca, radii.y * sl, radii.z * cl * sa};
      } else {
        p = {radii.x * ca * cl, radii.y * sa, radii.z * ca * sl};
      }
      // Rotates about x by turn_x, then the next line rotates about z by turn_z.
      p = {p.x, p.y * cx - p.z * sx, p.y * sx + p.z * cx};
      p = {p.x * cz - p.y * sz, p.x * sz + p.y * cz, p.z};
      // Points are scaled by 0.01 before the model and view-projection transform.
      const Vec4 c = transform * Vec4{p.x * 0.01f, p.y * 0.01f, p.z * 0.01f, 1.0f};
      // A point behind the camera or past the far plane is hidden; its position is set to the
      // viewport centre and never drawn.
      const bool visible = c.w > 0.0f && c.z / c.w <= 1.0f;
      const Vec2 ndc = visible ? Vec2{c.x / c.w, c.y / c.w} : Vec2{};
      // Converts NDC to pixels with y flipped, so +1 is the top edge.
      ring_points_.push_back({(ndc.x * 0.5f + 0.5f) * size.x, (0.5f - ndc.y * 0.5f) * size.y});
      visible_.push_back(visible ? 1 : 0);
    }
    // Ring lines use the ring's alpha times the opacity on entry.
    opacity = ring.alpha * before;
    // g = 1 gives used = 73, the whole ring; g = 0.5 gives 37 points.
    const std::size_t used = static_cast<std::size_t>(std::floor(72.0f * g)) + 1;
    const float phase = ring.dash_speed * time;
    std::size_t run = 0;
    for (std::size_t i = 0; i <= used; ++i) {
      // Each run of visible points before used becomes its own capped polyline; a hidden point
      // ends the run and is left out.
      if (i == used || visible_[i] == 0) {
        if (i > run) polyline(std::span(ring_points_).subspan(run, i - run), light, ring.dashes, ring.line_width, phase, true);
        run = i + 1;
      }
    }
    // Satellites use the growth, fade and 0.95, not the ring's alpha or the opacity on entry.
    opacity = g * fade * 0.95f;
    for (std::uint64_t k = 0; k < std::min<std::uint64_t>(ring.satellite_count, 3); ++k) {
      const OrbitSatellite& s = ring.satellites[k];
      // The satellite's place as a fraction of the ring, wrapped into 0..1 for negative rates.
      float p = std::fmod(s.rate * time + s.offset, 1.0f);
      if (!std::isfinite(p)) continue;
      if (p < 0.0f) p += 1.0f;
      const float u = 72.0f * p;
      // The min keeps i + 1 within the 73 points when p rounds to 1.
      const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(std::floor(u)), 71);
      // A satellite is skipped when either end of its segment is hidden.
      if (visible_[i] == 0 || visible_[i + 1] == 0) continue;
      const float t = u - static_cast<float>(i);
      const Vec2 c = ring_points_[i] + (ring_points_[i + 1] - ring_points_[i]) * t;
      if (s.square != 0) {
        // A square of side 2 x size centred on the point, matching the disc's diameter of 2 x
        // size.
        rect({c.x - s.size, c.y - s.size, 2.0f * s.size, 2.0f * s.size}, {1, 1, 1, 1});
      } else {
        disc(c, 2.0f * s.size, {1, 1, 1, 1});
      }
    }
    opacity = before;
  }
  // Restores the opacity on entry after the loop, also when no ring was drawn.
  opacity = before;
}

}  // namespace portfolio
