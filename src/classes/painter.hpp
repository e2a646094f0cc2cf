// The app's immediate-mode 2-D layer over the scene. The frame update describes every outline,
// line, dashed ring, disc, picture, video frame, spotlight and text run of the frame as
// `PainterInstance`s (one 96-byte record, one quad each); the renderer uploads the list and draws
// it in the final pass over the composite with the "painter" program, premultiplied colour over
// what is there.
//
// Coordinates handed to the painter are logical units; it multiplies positions and widths by its
// scale (target pixels per logical unit). Every instance carries the painter's clip rectangle at
// the time it was pushed and its colour's alpha times the painter's opacity; nothing is pushed
// when that alpha is 0 or less.
//
// Text: glyphs are rasterised once per (font, glyph, quarter-pixel size) with a blurred halo and
// packed into the 2048 x 2048 two-channel "glyphs" atlas; new tiles wait in `pending_uploads`
// until the renderer writes them. Text draws nothing until the fonts have arrived.
//
// Threading: main thread only. Errors: none; a glyph that does not fit the atlas is never drawn.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "classes/glyph_atlas.hpp"
#include "classes/instance_list.hpp"
#include "utils/fonts.hpp"
#include "utils/math.hpp"

namespace portfolio {

// The kinds of the painter program (kind.x of an instance); 2 is not used.
inline constexpr std::uint32_t KIND_RECT = 0;
inline constexpr std::uint32_t KIND_LINE = 1;
inline constexpr std::uint32_t KIND_DISC = 3;
inline constexpr std::uint32_t KIND_CIRCLE = 4;
inline constexpr std::uint32_t KIND_GLYPH = 5;
inline constexpr std::uint32_t KIND_HALO = 6;
inline constexpr std::uint32_t KIND_STILL = 7;
inline constexpr std::uint32_t KIND_PIXELS = 8;
inline constexpr std::uint32_t KIND_VIDEO = 9;
inline constexpr std::uint32_t KIND_SPOTLIGHT = 10;
inline constexpr std::uint32_t KIND_VIDEO_PIXELS = 11;

// kind.y of a video instance: the colour matrix bits.
inline constexpr std::uint32_t VIDEO_BT601 = 1;
inline constexpr std::uint32_t VIDEO_FULL_RANGE = 2;

// One quad of the painter program (instance-rate vertex data, stride 96, locations 0-7 in field
// order). Positions are target pixels.
struct PainterInstance {
  Vec2 origin;             // corner of the quad
  Vec2 across;             // edge along the width (its length is the width)
  Vec2 down;               // edge along the height
  Vec4 uv;                 // u, v at the origin corner, then at the opposite corner
  Vec4 color;              // straight alpha
  Vec4 clip;               // x0, y0, x1, y1
  Vec4 parameters;         // kind-specific
  std::uint32_t kind[2];   // x: the kind; y: array layer (stills, pixels) or video colour bits
};
static_assert(sizeof(PainterInstance) == 96);

// A dash pattern: lengths in logical units, alternately drawn and skipped; empty is solid.
using DashPattern = std::span<const float>;

// The five patterns of the orbit rings: solid, [3, 4], [6, 5], [1, 4], [12, 6].
extern const std::array<DashPattern, 5> dash_patterns;

struct OrbitSatellite {
  float offset = 0.0f;     // 0..1 of a turn
  float size = 0.0f;       // logical units
  float rate = 0.0f;       // turns per second
  std::uint8_t square = 0;
};

// One decorative ring around the focused cassette.
struct OrbitRing {
  DashPattern dashes;
  std::uint64_t satellite_count = 0;  // 0..3
  float tilt = 0.0f;
  float dash_speed = 0.0f;   // logical units per second
  float start_delay = 0.0f;  // seconds
  float alpha = 0.0f;
  float turn_x = 0.0f;       // radians about x
  float turn_z = 0.0f;       // radians about z
  float line_width = 1.0f;   // logical units
  std::array<OrbitSatellite, 3> satellites{};
  std::uint8_t longitude = 0;

  // A ring drawn from a mulberry32 state, which is advanced past the draws it used.
  static OrbitRing random(std::uint32_t& state);
};

// The halo of a text run: when `on`, a blurred halo pass in `colour` goes under the glyphs.
struct TextHalo {
  std::uint8_t on = 0;
  Vec4 colour{};
};

// The painter's font set: fonts in fallback order and, per text style, its primary font.
struct PainterFonts {
  std::vector<PainterFont> fonts;
  std::array<std::uint16_t, 3> styles{0, 1, 2};  // regular, semibold, monospaced
};

// The font and glyph a character is drawn with; none when no font maps it.
struct FoundGlyph {
  std::uint16_t font = 0;
  std::uint16_t glyph = 0;
};
std::optional<FoundGlyph> lookup_glyph(const PainterFonts& fonts, std::uint16_t style, char32_t c);

// Text anchors (vertical placement on y) and alignments (horizontal placement on x).
inline constexpr std::uint8_t TEXT_CENTRE = 0;     // align: centred on x; any other value starts at x
inline constexpr std::uint8_t TEXT_START = 1;
inline constexpr std::uint8_t ANCHOR_DESCENT = 0;  // the descent line on y
inline constexpr std::uint8_t ANCHOR_MIDDLE = 1;   // the middle between ascent and descent
inline constexpr std::uint8_t ANCHOR_ASCENT = 2;   // the ascent line on y

// std::round of a float (halves away from zero, the sign of zero kept) without the library call
// that text placement would otherwise make once per glyph.
inline float round_half_away(float x) {
  if (!(std::fabs(x) < 8388608.0f)) return x;  // 2^23 and beyond are whole; also NaN and infinities
  const float whole = std::copysign(static_cast<float>(static_cast<std::int32_t>(x)), x);
  // The step, 1 or 0 with x's sign (so that -0 stays -0), is a select, not a branch: the
  // fraction of values like the mosaic's luminances is too random to predict.
  return whole + std::copysign(std::fabs(x - whole) >= 0.5f ? 1.0f : 0.0f, x);
}

// One glyph of a text run: its slot and the pen steps before it (kerning) and after it (advance),
// in pixels.
struct RunGlyph {
  const GlyphSlot* slot = nullptr;
  float kerning = 0.0f;
  float advance = 0.0f;
};

// A short run resolved once (fonts, glyphs, slots, width and line metrics) to be drawn many times
// at one size with `Painter::draw_text`, which only pushes instances. Empty without fonts or for a
// run of more than `capacity` glyphs.
struct ResolvedText {
  static constexpr std::size_t capacity = 4;
  std::array<RunGlyph, capacity> glyphs{};
  std::uint8_t count = 0;
  bool resolved = false;
  float width = 0.0f;    // the run width, pixels
  float ascent = 0.0f;   // line metrics of the style's primary font, pixels
  float descent = 0.0f;
};

class Painter {
 public:
  // The frame's start: no instances, no clip, full opacity, the display scale and the logical
  // viewport.
  void begin_frame(float scale, Vec2 size);

  // [Shapes] A light outline of a rectangle; with dashes, a dashed closed polyline.
  void frame(Vec4 rect, DashPattern dashes = {});
  void line(Vec2 start, Vec2 end, Vec4 colour, float width, bool start_cap, bool end_cap);
  void polyline(std::span<const Vec2> points, Vec4 colour, DashPattern dashes, float width, float phase,
                bool caps);
  // The rings of the focused cassette: radii in millimetres (rx, ry, rz), its model matrix, the
  // camera's view-projection, the fade, the time and the envelope time (seconds).
  void orbit_rings(std::span<const OrbitRing> rings, Vec3 radii, const Mat4& model, const Mat4& view_projection,
                   float fade, float time, float envelope_time);

  // [Quads] Pushes one quad under the common rules (positions in logical units, times scale);
  // false when nothing was pushed.
  bool quad(std::uint32_t kind, Vec2 origin, Vec2 across, Vec2 down, Vec4 colour, Vec4 uv = {},
            Vec4 parameters = {}, std::uint32_t kind_y = 0);
  bool rect(Vec4 rect, Vec4 colour);
  bool disc(Vec2 centre, float diameter, Vec4 colour);
  // A ring of `radius` (to the stroke's middle) and `stroke` width, logical units.
  bool circle(Vec2 centre, float radius, float stroke, Vec4 colour);
  // A picture over `rect`: a still slot's layer, a project's colour grid, the video planes.
  bool still(Vec4 rect, std::uint32_t layer, float alpha, Vec4 uv = {0, 0, 1, 1});
  bool pixels(Vec4 rect, std::uint32_t layer, float alpha, Vec4 uv = {0, 0, 1, 1});
  bool video(Vec4 rect, std::uint32_t colour_bits, float alpha, Vec4 uv = {0, 0, 1, 1});
  bool video_pixels(Vec4 rect, std::uint32_t colour_bits, float alpha, Vec4 uv = {0, 0, 1, 1});
  // Darkens the whole viewport in `colour` except a soft hole around `centre` (inner and outer
  // radius, logical units).
  bool spotlight(Vec2 centre, float inner, float outer, Vec4 colour);

  // [Text] One line of UTF-8 text at (x, y) of `size`, logical units (see the TEXT_ and ANCHOR_
  // values).
  void text(std::uint16_t style, std::string_view text, float x, float y, float size, std::uint8_t align,
            std::uint8_t anchor, TextHalo halo = {});
  // The run width `text` would take, in logical units (0 without fonts).
  float text_width(std::uint16_t style, std::string_view text, float size);
  // Rasterises and caches every glyph of `text` at `size` and its kerning pairs, drawing nothing,
  // so that a later frame drawing it (or any prefix) finds them cached and allocates nothing.
  void prepare_text(std::uint16_t style, std::string_view text, float size);
  // `text` at `size` resolved for repeated drawing at the current scale (see `ResolvedText`).
  ResolvedText resolve_text(std::uint16_t style, std::string_view text, float size);
  // Draws a resolved run as `text` draws it without a halo: the same instances, none looked up.
  void draw_text(const ResolvedText& run, float x, float y, std::uint8_t align, std::uint8_t anchor);

  // Installs the delivered fonts (replacing any earlier set).
  void set_fonts(std::vector<PainterFont> fonts);
  bool has_fonts() const { return fonts.has_value(); }

  // The frame's instances, for the renderer.
  std::span<const PainterInstance> frame_instances() const { return instances; }

  // Fields in their documented order; the frame update reads and sets clip and opacity directly.
  std::vector<GlyphUpload> pending_uploads;  // written into the atlas by the renderer, then emptied
  std::optional<PainterFonts> fonts;     // replaced through set_fonts
  std::unordered_map<GlyphKey, GlyphSlot, GlyphKeyHash> glyph_cache;  // never cleared: runs point into it
  AtlasCursor atlas_cursor;
  InstanceList<PainterInstance> instances;  // its storage may be lent by the renderer (PainterUploads)
  Vec4 clip{-1e9f, -1e9f, 1e9f, 1e9f};  // target pixels
  Vec2 size{1.0f, 1.0f};                // the viewport in logical units
  float opacity = 1.0f;
  float scale = 1.0f;                   // target pixels per logical unit

  Painter();

 private:
  // Characters below this (ASCII and Latin-1) are kept in the tables below.
  static constexpr std::size_t latin_characters = 256;
  // What text needs of the characters below 256 in one style at one pixel size, found on first
  // use and read from here after: the same fonts, glyphs, advances, slots and line metrics as
  // looking them up each time.
  struct LatinGlyphs {
    float px = 0.0f;  // 0 while unused
    std::uint16_t style = 0;
    std::array<float, 2> metrics{};
    // One character's entry, its fields side by side so that a run reads one place per character.
    struct Entry {
      const GlyphSlot* slot = nullptr;  // null until first drawn
      float advance = 0.0f;
      float units_per_em = 0.0f;        // of the found glyph's font, for its kerning
      FoundGlyph found;
      std::uint8_t known = 0;           // 0: not looked up yet, 1: found, 2: no font maps it
    };
    std::array<Entry, latin_characters> glyphs{};
  };
  // A found glyph of the run being resolved and where its slot is kept, if anywhere.
  struct RunKey {
    FoundGlyph found;
    const GlyphSlot** kept = nullptr;
  };

  void push_line_pixels(Vec2 a, Vec2 b, Vec4 colour, float width_px, bool start_cap, bool end_cap);
  const GlyphSlot& slot_for(std::uint16_t font, std::uint16_t glyph, float px);
  // The table of (style, px), refilled from the least recently made one on a miss; null for a
  // style outside the style table.
  LatinGlyphs* latin_glyphs(std::uint16_t style, float px);
  // Forgets every table (new fonts or a new style table).
  void forget_latin_glyphs();
  // The pair kerning of two characters below 256 of `style`, in font units, asked of the font once.
  int latin_kerning(std::uint16_t style, char32_t left, char32_t right, const FoundGlyph& l, const FoundGlyph& r);
  // Walks `text` at px: the run width, and with `record` the glyphs in run_ and their keys in
  // run_keys_.
  float walk_run(std::uint16_t style, std::string_view text, float px, bool record);
  // Fills run_ with the found glyphs of `text` at px (creating their slots); returns the width.
  float resolve_run(std::uint16_t style, std::string_view text, float px);
  // The ascent and descent of the style's primary font at px.
  std::array<float, 2> line_metrics(std::uint16_t style, float px);
  void push_run(std::span<const RunGlyph> run, float x0, float baseline, std::uint32_t kind, Vec4 colour);
  std::vector<RunGlyph> run_;          // reused by text
  std::vector<RunKey> run_keys_;       // beside run_
  std::vector<LatinGlyphs> latin_;     // a few (style, px) tables, made once
  std::size_t latin_next_ = 0;         // the table a miss refills
  // Per style 256 x 256 kerning pairs in font units: pair_unasked until asked, pair_too_large when
  // the font's value does not fit (it is asked again each time).
  static constexpr std::int16_t pair_unasked = INT16_MIN;
  static constexpr std::int16_t pair_too_large = INT16_MIN + 1;
  std::vector<std::int16_t> latin_pairs_;
  const PainterFont* latin_fonts_ = nullptr;  // the font list and style table the tables were
  std::size_t latin_font_count_ = 0;          // filled from
  std::array<std::uint16_t, 3> latin_styles_{};
  std::vector<Vec2> ring_points_;      // reused by orbit_rings
  std::vector<std::uint8_t> visible_;  // reused by orbit_rings
};

// The instance list's starting capacity (one painter buffer's worth).
inline constexpr std::size_t painter_initial_instances = 16384;

}  // namespace portfolio
