// The label cards' drawing surface: a premultiplied RGBA pixmap, the atlas' font set and a small
// set of anti-aliased vector operations in card millimetres (rectangles, polylines, circles, dot
// grids, a linear gradient, fitted text and the spindle/window cut-outs).
//
// Not thread-safe: one `LabelFonts` and its canvases belong to one thread at a time (FreeType
// faces are not shared). Nothing throws; invalid input (non-finite geometry, empty text) draws
// nothing. `LabelFonts::create` returns none only when a font's bytes do not parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace portfolio {

// Straight-alpha colour, each component 0..1.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
};

// "#rrggbb" (any number of leading "#"); anything that does not parse is opaque black.
Rgba parse_hex_color(std::string_view text);

// Premultiplied pixels, one 32-bit word per pixel: alpha in the top byte, then red, green, blue.
// Rows are packed (width words per row), top row first.
struct Pixmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;

  static Pixmap transparent(std::uint32_t width, std::uint32_t height);
};

// One face of the set: the font file's bytes, the face within a collection and, for a variable
// font's default instance, the weight to set on its "wght" axis.
struct LabelFontSource {
  std::vector<std::uint8_t> bytes;
  std::uint32_t face_index = 0;
  // Set on a variable face's weight axis; none draws the face as it is.
  std::optional<std::uint16_t> weight = 400;
  std::string name;  // family, for diagnostics and tests
};

class LabelFontFace;  // FreeType face plus HarfBuzz font, private to the canvas

// The font set shared by all cards of one atlas.
class LabelFonts {
 public:
  // Parses every source in order (font index = position); none when one does not parse.
  static std::optional<LabelFonts> create(std::vector<LabelFontSource> sources);

  LabelFonts(LabelFonts&&) noexcept;
  LabelFonts& operator=(LabelFonts&&) noexcept;
  ~LabelFonts();

  std::size_t size() const { return faces_.size(); }
  const std::string& name(std::size_t font) const;
  // The glyph of `c` in the font's Unicode map, 0 when unmapped (or no such font).
  std::uint32_t glyph_index(std::size_t font, char32_t c) const;
  // The face and glyph text drawn with `font` uses for `c`: that font when it maps c, else the
  // first fallback that does, else glyph 0 of `font`.
  struct Resolved {
    std::size_t font = 0;
    std::uint32_t glyph = 0;
  };
  Resolved resolve(std::size_t font, char32_t c) const;

  std::vector<std::size_t> fallbacks;    // symbol faces, tried in order for unmapped characters
  std::vector<std::size_t> handwriting;  // the handwriting faces a card may pick from
  std::size_t slab = 1;
  std::size_t sans = 0;

 private:
  friend class LabelCanvas;
  LabelFonts();
  struct Library;
  std::unique_ptr<Library> library_;
  std::vector<std::unique_ptr<LabelFontFace>> faces_;
};

// Card millimetres to pixels: x' = sx x + kx y + tx, y' = ky x + sy y + ty.
struct Transform {
  float sx = 1, ky = 0, kx = 0, sy = 1, tx = 0, ty = 0;
};

enum class TextAlign : std::uint8_t { centre = 0, left = 1, right = 2 };

struct Point {
  float x = 0, y = 0;
};

struct GradientStop {
  float offset = 0;
  Rgba colour;
};

struct Circle {
  float cx = 0, cy = 0, r = 0;
};

// Draws on one card pixmap, which must outlive the canvas and keep its size meanwhile.
class LabelCanvas {
 public:
  LabelCanvas(const LabelFonts& fonts, Pixmap& pixmap);
  ~LabelCanvas();
  LabelCanvas(const LabelCanvas&) = delete;
  LabelCanvas& operator=(const LabelCanvas&) = delete;

  Rgba fill;                 // rectangles, dots, text
  Rgba stroke;               // lines and circles
  Transform transform;       // millimetres to card pixels
  float stroke_width = 1;    // millimetres
  float px_per_mm = 1;       // text sizes: pixels per millimetre

  void fill_rect(float x, float y, float w, float h);
  // The rectangle filled with a linear gradient between two points (millimetres), padded.
  void fill_rect_gradient(float x, float y, float w, float h, Point from, Point to,
                          std::span<const GradientStop> stops);
  // All circles filled as one path.
  void fill_circles(std::span<const Circle> circles);
  // Miter joins (limit 4), butt caps; fewer than two points draw nothing.
  void stroke_polyline(std::span<const Point> points, bool closed);
  void stroke_circle(float cx, float cy, float r);
  // One line of text, baseline start (or centre or end) at (x, y) mm, size in mm; with `fit` a
  // text wider than max_width mm is squeezed horizontally to exactly max_width.
  void draw_text(std::size_t font, std::string_view text, TextAlign align, bool fit, float x,
                 float y, float size, float max_width, float rotation);
  // The unsqueezed width of that text in millimetres (0 when it would draw nothing).
  float text_width(std::size_t font, std::string_view text, float size) const;
  // Clears the two spindle holes and the rounded tape window (centred at (0, 1.6)).
  void draw_label_cutouts(float window_width, float window_height);

 private:
  struct Placed {
    std::size_t font;
    std::uint32_t glyph;
    char32_t c;
    float pen;  // pixels from the run's start
  };
  float layout(std::size_t font, std::string_view text, float px, std::vector<Placed>& glyphs) const;

  struct Surface;
  const LabelFonts& fonts_;
  std::unique_ptr<Surface> surface_;
};

}  // namespace portfolio
