// [SECTION] colours and pixmaps
// [SECTION] font faces: FreeType for outlines and coverage, HarfBuzz for advances and pair kerning
// [SECTION] canvas: vector operations through cairo on the card pixmap
// [SECTION] text: a coverage bitmap per string, then one bilinear paint through the transform
#include "utils/label_canvas.hpp"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "utils/label_case.hpp"

namespace portfolio {

// [SECTION] colours and pixmaps

Rgba parse_hex_color(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Leading '#' signs are stripped first; an empty string, more than eight digits or any non-hex
  // character returns a default-constructed Rgba instead of a colour.
  if (text.empty() || text.size() > 8) return {};
  std::uint32_t value = 0;
  for (char c : text) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else return {};
    // At most eight hex digits reach this point, so the accumulated value always fits in 32 bits.
    value = value * 16 + digit;
  }
  // Only the low 24 bits are read, so with eight digits the top byte is dropped and alpha is
  // always 1. For example "ff8000" gives r = 1, g = 128/255, b = 0.
  return {.r = static_cast<float>((value >> 16) & 0xFF) / 255.0f,
          .g = static_cast<float>((value >> 8) & 0xFF) / 255.0f,
          .b = static_cast<float>(value & 0xFF) / 255.0f,
          .a = 1.0f};
}

// The pixel count is multiplied in size_t so large sizes cannot wrap in 32 bits. Zero in every
// pixel is transparent black in the premultiplied ARGB32 layout that cairo draws into.
Pixmap Pixmap::transparent(std::uint32_t width, std::uint32_t height) {
  Pixmap p;
  p.width = width;
  p.height = height;
  p.pixels.assign(static_cast<std::size_t>(width) * height, 0u);
  return p;
}

namespace {

// A colour component as the byte the rasterisers use: trunc(clamp(c * 255 + 0.5, 0, 255)).
std::uint32_t colour_byte(float c) {
  // The 0.5 rounds to nearest. For example 0.5 gives 128 (127.5 + 0.5), 1.0 gives 255.5, capped to
  // 255, and any negative value gives 0.
  const float v = c * 255.0f + 0.5f;
  if (!(v > 0.0f)) return 0;  // NaN too
  return static_cast<std::uint32_t>(std::min(v, 255.0f));
}

bool finite(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

// [SECTION] font faces

struct LabelFonts::Library {
  // Owns the FreeType library that every face is opened from; released only after all faces are
  // gone.
  FT_Library ft = nullptr;
  ~Library() {
    if (ft) FT_Done_FreeType(ft);
  }
};

class LabelFontFace {
 public:
  // HarfBuzz's font is destroyed before the FreeType face. `bytes` is destroyed only after this
  // body runs, so both still have their data while they are torn down.
  ~LabelFontFace() {
    if (hb_font) hb_font_destroy(hb_font);
    if (face) FT_Done_Face(face);
  }

  // These bytes must not be resized or moved while `face` and `hb_font` exist, since both point
  // into them.
  std::vector<std::uint8_t> bytes;  // FreeType and HarfBuzz read these in place
  std::string name;
  FT_Face face = nullptr;
  hb_font_t* hb_font = nullptr;
  float units_per_em = 1000;
  bool has_unicode_map = false;  // a face without one maps no character
  bool has_line_metrics = false;
  float ascender = 0;   // font units, up from the baseline
  float descender = 0;  // font units, negative below the baseline
  // The key holds the first glyph id in the high 32 bits and the second in the low 32, so each
  // ordered glyph pair is shaped at most once.
  std::unordered_map<std::uint64_t, int> kerning;  // glyph pair -> font units

  // Font units the pen moves between two glyphs of this face beyond the first one's advance:
  // the pair is shaped with kerning only, so GPOS pair adjustments count as well as a "kern"
  // table; a pair the shaper substitutes is not kerned.
  int kern(char32_t c1, std::uint32_t g1, char32_t c2, std::uint32_t g2) {
    // The cache is keyed by glyph ids only; the characters are used just to shape a pair that is
    // not cached yet.
    const std::uint64_t key = (static_cast<std::uint64_t>(g1) << 32) | g2;
    if (auto it = kerning.find(key); it != kerning.end()) return it->second;
    hb_buffer_t* buffer = hb_buffer_create();
    const std::uint32_t text[2] = {c1, c2};
    hb_buffer_add_utf32(buffer, text, 2, 0, 2);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
    hb_buffer_set_language(buffer, hb_language_from_string("en", -1));
    // Ligatures and contextual alternates are switched off so the shaper tends to return the two
    // input glyphs unchanged; only kerning stays on.
    static const hb_feature_t features[] = {
        {HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u}, {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u},
        {HB_TAG('c', 'a', 'l', 't'), 0, 0, ~0u}, {HB_TAG('d', 'l', 'i', 'g'), 0, 0, ~0u},
        {HB_TAG('k', 'e', 'r', 'n'), 1, 0, ~0u},
    };
    hb_shape(hb_font, buffer, features, std::size(features));
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    int value = 0;
    // If shaping merged or replaced either glyph, the pair counts as unkerned and 0 is cached.
    if (count == 2 && info[0].codepoint == g1 && info[1].codepoint == g2) {
      // The kerning is the first glyph's shaped advance minus its plain advance. For example, a
      // shaped advance of 520 against a plain 580 gives -60 font units.
      value = pos[0].x_advance - hb_font_get_glyph_h_advance(hb_font, g1);
    }
    hb_buffer_destroy(buffer);
    // Zero results are cached too, so unkerned pairs are never reshaped.
    kerning.emplace(key, value);
    return value;
  }

  // This is in font units, because `create` sets the HarfBuzz scale to units_per_em.
  float advance(std::uint32_t glyph) const {
    return static_cast<float>(hb_font_get_glyph_h_advance(hb_font, glyph));
  }
};

namespace {

// Sets a variable font's default instance to the wanted weight (named instances keep theirs).
void set_weight_axis(FT_Face face, std::uint32_t face_index, std::uint16_t weight,
                     hb_font_t* hb_font) {
  // A non-zero high half of the face index selects a named instance, which keeps its own
  // coordinates.
  if ((face_index >> 16) != 0 || !FT_HAS_MULTIPLE_MASTERS(face)) return;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm) != 0 || mm == nullptr) return;
  std::vector<FT_Fixed> coords(mm->num_axis);
  bool has_weight = false;
  for (FT_UInt i = 0; i < mm->num_axis; ++i) {
    const FT_Var_Axis& axis = mm->axis[i];
    // Every axis except weight stays at its default.
    coords[i] = axis.def;
    if (axis.tag == FT_MAKE_TAG('w', 'g', 'h', 't')) {
      // Design coordinates are 16.16 fixed point, so weight 700 becomes 700 * 65536 before
      // clamping to the axis' range.
      const FT_Fixed wanted = static_cast<FT_Fixed>(weight) * 65536;
      coords[i] = std::clamp(wanted, axis.minimum, axis.maximum);
      has_weight = true;
    }
  }
  if (has_weight) {
    // FreeType and HarfBuzz both get the weight, so rendered outlines and shaped advances come
    // from the same instance.
    FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data());
    const hb_variation_t variation{HB_TAG('w', 'g', 'h', 't'), static_cast<float>(weight)};
    hb_font_set_variations(hb_font, &variation, 1);
  }
  // FT_Done_MM_Var needs the library, reached here through the face's glyph slot.
  FT_Done_MM_Var(face->glyph->library, mm);
}

}  // namespace

LabelFonts::LabelFonts() : library_(std::make_unique<Library>()) {}
LabelFonts::LabelFonts(LabelFonts&&) noexcept = default;
LabelFonts& LabelFonts::operator=(LabelFonts&&) noexcept = default;
// Clearing first runs every FT_Done_Face before the library's FT_Done_FreeType, whatever order the
// members are declared in.
LabelFonts::~LabelFonts() {
  faces_.clear();  // faces before their library
}

// Faces are stored in the order of `sources`, and later calls address them by that index. Any
// source that fails to load makes the whole set none.
std::optional<LabelFonts> LabelFonts::create(std::vector<LabelFontSource> sources) {
  LabelFonts fonts;
  if (FT_Init_FreeType(&fonts.library_->ft) != 0) return std::nullopt;
  for (LabelFontSource& source : sources) {
    auto f = std::make_unique<LabelFontFace>();
    f->bytes = std::move(source.bytes);
    f->name = std::move(source.name);
    // Empty data is rejected. The size cap keeps the length within both FreeType's FT_Long and
    // HarfBuzz's unsigned length.
    if (f->bytes.empty() || f->bytes.size() > 0x7FFFFFFF) return std::nullopt;
    if (FT_New_Memory_Face(fonts.library_->ft, f->bytes.data(),
                           static_cast<FT_Long>(f->bytes.size()),
                           static_cast<FT_Long>(source.face_index), &f->face) != 0) {
      // Nulled so the destructor of `f`, which runs on this return, does not release a face that
      // was never opened.
      f->face = nullptr;
      return std::nullopt;
    }
    // Only outline faces are accepted, since text is rendered at arbitrary pixel sizes.
    if (!FT_IS_SCALABLE(f->face)) return std::nullopt;
    // Without a Unicode charmap, glyph_index returns 0 for every character, so resolve moves on to
    // the fallbacks.
    f->has_unicode_map = FT_Select_Charmap(f->face, FT_ENCODING_UNICODE) == 0;
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(f->bytes.data()),
                                     static_cast<unsigned>(f->bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    // HarfBuzz takes only the face number from the low 16 bits; the high 16 bits select the
    // instance below.
    hb_face_t* hb_face = hb_face_create(blob, source.face_index & 0xFFFF);
    // The HarfBuzz face keeps its own reference to the blob, so this release does not free it.
    hb_blob_destroy(blob);
    f->hb_font = hb_font_create(hb_face);
    hb_face_destroy(hb_face);
    const int upem = f->face->units_per_EM > 0 ? f->face->units_per_EM : 1000;
    f->units_per_em = static_cast<float>(upem);
    // Scaling HarfBuzz to units_per_em makes advances and kerning come out in font units, the same
    // units as the ascender, descender and kerning cache.
    hb_font_set_scale(f->hb_font, upem, upem);
    if ((source.face_index >> 16) != 0) {
      // Named-instance numbers in the index start at 1, and HarfBuzz counts them from 0.
      hb_font_set_var_named_instance(f->hb_font, (source.face_index >> 16) - 1);
    }
    if (source.weight) set_weight_axis(f->face, source.face_index, *source.weight, f->hb_font);
    f->ascender = static_cast<float>(f->face->ascender);
    f->descender = static_cast<float>(f->face->descender);
    // When both metrics are zero, draw_text uses an ascent of px and a descent of -0.3 px instead.
    f->has_line_metrics = f->face->ascender != 0 || f->face->descender != 0;
    fonts.faces_.push_back(std::move(f));
  }
  return fonts;
}

// A font index out of range returns a reference to a static empty string.
const std::string& LabelFonts::name(std::size_t font) const {
  static const std::string none;
  return font < faces_.size() ? faces_[font]->name : none;
}

// Glyph 0 means "no glyph", both for an index out of range and for a character the face lacks.
std::uint32_t LabelFonts::glyph_index(std::size_t font, char32_t c) const {
  if (font >= faces_.size() || !faces_[font]->has_unicode_map) return 0;
  return FT_Get_Char_Index(faces_[font]->face, c);
}

// [SECTION] canvas

struct LabelCanvas::Surface {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  ~Surface() {
    // Flushing makes cairo finish its pending drawing into the pixmap's memory before the surface
    // goes.
    if (surface) cairo_surface_flush(surface);
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

// The surface draws straight into `pixmap.pixels`, so the pixmap must outlive the canvas and must
// not be resized while it exists.
LabelCanvas::LabelCanvas(const LabelFonts& fonts, Pixmap& pixmap)
    : fonts_(fonts), surface_(std::make_unique<Surface>()) {
  // Cairo addresses rows by int strides: larger pixmaps get an inert surface.
  const bool fits = pixmap.width < (1u << 29) && pixmap.height < (1u << 30) &&
                    pixmap.pixels.size() == static_cast<std::size_t>(pixmap.width) * pixmap.height;
  // The 0 x 0 fallback surface turns every drawing call into a no-op. The width limit keeps the
  // stride width * 4 within int.
  surface_->surface =
      fits && !pixmap.pixels.empty()
          ? cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(pixmap.pixels.data()), CAIRO_FORMAT_ARGB32,
                static_cast<int>(pixmap.width), static_cast<int>(pixmap.height),
                static_cast<int>(pixmap.width * 4))
          : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
  surface_->cr = cairo_create(surface_->surface);
}

LabelCanvas::~LabelCanvas() = default;

namespace {

// Sets the canvas transform (times `extra`) on the context; false when it cannot be inverted.
bool apply_transform(cairo_t* cr, const Transform& t) {
  // When this returns false, callers skip drawing entirely.
  if (!finite({t.sx, t.ky, t.kx, t.sy, t.tx, t.ty})) return false;
  cairo_matrix_t m;
  // cairo's argument order is xx, yx, xy, yy, x0, y0, so a point maps to x' = sx*x + kx*y + tx and
  // y' = ky*x + sy*y + ty.
  cairo_matrix_init(&m, t.sx, t.ky, t.kx, t.sy, t.tx, t.ty);
  cairo_matrix_t inverse = m;
  // The copy is inverted only to test the matrix: cairo_set_matrix with a singular matrix puts the
  // context into a lasting error state.
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
  cairo_set_matrix(cr, &m);
  return true;
}

void set_source(cairo_t* cr, const Rgba& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// A quadratic segment from the current point as the equivalent cubic.
void quad_to(cairo_t* cr, double cx, double cy, double x, double y) {
  // Degree elevation: the cubic's controls lie two thirds of the way from each end point toward
  // the quadratic control. For example, from (0,0) with control (3,0) to (3,3), the controls are
  // (2,0) and (3,1). A current point must already exist.
  double x0 = 0, y0 = 0;
  cairo_get_current_point(cr, &x0, &y0);
  cairo_curve_to(cr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0),
                 x + 2.0 / 3.0 * (cx - x), y + 2.0 / 3.0 * (cy - y), x, y);
}

}  // namespace

void LabelCanvas::fill_rect(float x, float y, float w, float h) {
  // x + w and y + h are checked as well, which also rejects sums that overflow to infinity.
  if (!finite({x, y, w, h, x + w, y + h}) || w < 0 || h < 0) return;
  cairo_t* cr = surface_->cr;
  // save/restore keeps this call's matrix and source from reaching the next call.
  cairo_save(cr);
  if (apply_transform(cr, transform)) {
    cairo_rectangle(cr, x, y, w, h);
    set_source(cr, fill);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void LabelCanvas::fill_rect_gradient(float x, float y, float w, float h, Point from, Point to,
                                     std::span<const GradientStop> stops) {
  if (!finite({x, y, w, h, x + w, y + h, from.x, from.y, to.x, to.y}) || w < 0 || h < 0) return;
  cairo_t* cr = surface_->cr;
  cairo_save(cr);
  if (apply_transform(cr, transform)) {
    // from and to are in the same space as the rectangle, before the canvas transform.
    cairo_pattern_t* pattern = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
    for (const GradientStop& s : stops) {
      cairo_pattern_add_color_stop_rgba(pattern, s.offset, s.colour.r, s.colour.g, s.colour.b,
                                        s.colour.a);
    }
    // PAD repeats the end colours beyond the first and last stops.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
  }
  cairo_restore(cr);
}

// All circles form one path that is filled once, so overlaps are painted once even with a
// translucent fill. A circle with bad values is skipped on its own.
void LabelCanvas::fill_circles(std::span<const Circle> circles) {
  cairo_t* cr = surface_->cr;
  cairo_save(cr);
  if (apply_transform(cr, transform)) {
    for (const Circle& c : circles) {
      if (!finite({c.cx, c.cy, c.r}) || c.r < 0) continue;
      cairo_new_sub_path(cr);
      cairo_arc(cr, c.cx, c.cy, c.r, 0, 2 * std::numbers::pi);
      cairo_close_path(cr);
    }
    set_source(cr, fill);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void LabelCanvas::stroke_polyline(std::span<const Point> points, bool closed) {
  // A path with fewer than two points or a non-positive width draws nothing, and one non-finite
  // point drops the whole polyline.
  if (points.size() < 2 || !std::isfinite(stroke_width) || stroke_width <= 0) return;
  for (const Point& p : points) {
    if (!finite({p.x, p.y})) return;
  }
  cairo_t* cr = surface_->cr;
  cairo_save(cr);
  if (apply_transform(cr, transform)) {
    cairo_move_to(cr, points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
    if (closed) cairo_close_path(cr);
    cairo_set_line_width(cr, stroke_width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    // With a limit of 4, joins sharper than about 29 degrees are bevelled instead of mitred.
    cairo_set_miter_limit(cr, 4.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    set_source(cr, stroke);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

void LabelCanvas::stroke_circle(float cx, float cy, float r) {
  if (!finite({cx, cy, r}) || r < 0 || !std::isfinite(stroke_width) || stroke_width <= 0) return;
  cairo_t* cr = surface_->cr;
  cairo_save(cr);
  if (apply_transform(cr, transform)) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
    cairo_set_line_width(cr, stroke_width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 4.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    set_source(cr, stroke);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// Clears the pixels inside two holes of radius 7.2 at x = ±21.3 and a rounded ww by wh rectangle,
// all centred on y = 1.6.
void LabelCanvas::draw_label_cutouts(float ww, float wh) {
  if (!finite({ww, wh}) || ww < 0 || wh < 0) return;
  constexpr double cy = 1.6, hole_r = 7.2, corner = 1.4;
  cairo_t* cr = surface_->cr;
  cairo_save(cr);
  if (apply_transform(cr, transform)) {
    // All subpaths turn the same way, so the non-zero fill is their union.
    for (double cx : {-21.3, 21.3}) {
      cairo_new_sub_path(cr);
      cairo_arc(cr, cx, cy, hole_r, 0, 2 * std::numbers::pi);
      cairo_close_path(cr);
    }
    // For example, ww 60 and wh 20 give l = -30, r = 30, t = -8.4, b = 11.6.
    const double l = -ww / 2.0, r = ww / 2.0, t = cy - wh / 2.0, b = cy + wh / 2.0;
    cairo_new_sub_path(cr);
    cairo_move_to(cr, l + corner, t);
    cairo_line_to(cr, r - corner, t);
    // Each corner is a quadratic whose control is the square corner, with its ends 1.4 units along
    // either edge.
    quad_to(cr, r, t, r, t + corner);
    cairo_line_to(cr, r, b - corner);
    quad_to(cr, r, b, r - corner, b);
    cairo_line_to(cr, l + corner, b);
    quad_to(cr, l, b, l, b - corner);
    cairo_line_to(cr, l, t + corner);
    quad_to(cr, l, t, l + corner, t);
    cairo_close_path(cr);
    // DEST_OUT with an opaque source zeroes the destination where the path covers it fully;
    // antialiased edges are only partly cleared.
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// [SECTION] text

LabelFonts::Resolved LabelFonts::resolve(std::size_t font, char32_t c) const {
  // Looks in the requested face first, then in each fallback in order. If none has the character,
  // the requested face's glyph 0 is used, which still takes that face's advance.
  if (std::uint32_t g = glyph_index(font, c); g != 0) return {font, g};
  for (std::size_t fb : fallbacks) {
    if (std::uint32_t g = glyph_index(fb, c); g != 0) return {fb, g};
  }
  return {font, 0};
}

// Pen positions in pixels at px, kerning between neighbours of the same face; returns the run
// width.
float LabelCanvas::layout(std::size_t font, std::string_view text, float px,
                          std::vector<Placed>& glyphs) const {
  const std::u32string chars = decode_utf8(text);
  glyphs.clear();
  glyphs.reserve(chars.size());
  for (char32_t c : chars) {
    const LabelFonts::Resolved r = fonts_.resolve(font, c);
    // Pens are filled in the second pass, because kerning needs each glyph's neighbour.
    glyphs.push_back({r.font, r.glyph, c, 0});
  }
  float pen = 0;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    LabelFontFace& face = *fonts_.faces_[glyphs[i].font];
    // For example, px 40 and 2048 units per em give a scale of about 0.0195, so an advance of 1200
    // units is about 23.4 px.
    const float scale = px / face.units_per_em;
    // Kerning applies only between neighbours from the same face; a switch to a fallback face gets
    // none.
    if (i > 0 && glyphs[i - 1].font == glyphs[i].font) {
      pen += static_cast<float>(face.kern(glyphs[i - 1].c, glyphs[i - 1].glyph, glyphs[i].c,
                                          glyphs[i].glyph)) *
             scale;
    }
    glyphs[i].pen = pen;
    pen += face.advance(glyphs[i].glyph) * scale;
  }
  return pen;
}

float LabelCanvas::text_width(std::size_t font, std::string_view text, float size) const {
  // Sizes are in millimetres, converted to pixels here and back to millimetres in the result; an
  // invalid font or size, or an empty run, gives 0.
  const float px = size * px_per_mm;
  if (font >= fonts_.faces_.size() || !(px > 0) || !std::isfinite(px)) return 0;
  std::vector<Placed> glyphs;
  const float t = layout(font, text, px, glyphs);
  return t > 0 && std::isfinite(t) ? t / px_per_mm : 0;
}

void LabelCanvas::draw_text(std::size_t font, std::string_view text, TextAlign align, bool fit,
                            float x, float y, float size, float max_width, float rotation) {
  if (font >= fonts_.faces_.size()) return;
  const float ppmm = px_per_mm;
  const float px = size * ppmm;
  if (!finite({x, y, rotation, px}) || !(px > 0) || !(ppmm > 0)) return;

  std::vector<Placed> glyphs;
  const float t = layout(font, text, px, glyphs);
  if (!(t > 0) || !std::isfinite(t)) return;

  const LabelFontFace& main = *fonts_.faces_[font];
  // Faces without line metrics get an ascent of px and a descent of -0.3 px.
  const float ascent = main.has_line_metrics ? main.ascender * px / main.units_per_em : px;
  const float descent = main.has_line_metrics ? main.descender * px / main.units_per_em : -0.3f * px;

  // The padding of half the pixel size on every side leaves room for glyphs that reach beyond
  // their advance or line metrics. For example, px 40, t 200, ascent 37 and descent -9 give pad
  // 20, a 240 x 86 bitmap and baseline 57.
  const float pad = std::ceil(0.5f * px);
  const float wf = std::max(std::ceil(2 * pad + t), 1.0f);
  const float hf = std::max(std::ceil(ascent - descent + 2 * pad), 1.0f);
  // The cap keeps the int stride bw * 4 and cairo's sizes in range.
  if (!(wf < 536870912.0f) || !(hf < 536870912.0f)) return;
  const auto bw = static_cast<std::uint32_t>(wf);
  const auto bh = static_cast<std::uint32_t>(hf);
  const float baseline = ascent + pad;

  const std::uint32_t cr8 = colour_byte(fill.r), cg8 = colour_byte(fill.g),
                      cb8 = colour_byte(fill.b), ca8 = colour_byte(fill.a);
  Pixmap bitmap = Pixmap::transparent(bw, bh);
  // The size is 26.6 fixed point; at 72 dpi one point equals one pixel.
  const auto char_size = static_cast<FT_F26Dot6>(std::lround(px * 64.0f));
  for (const Placed& g : glyphs) {
    FT_Face face = fonts_.faces_[g.font]->face;
    // The size is set for each glyph because fallback glyphs may come from other faces. A glyph
    // that fails to size, load or render is skipped.
    if (FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(char_size, 1), 72, 72) != 0) continue;
    // Outlines are unhinted so their shapes match the unhinted advances from layout.
    if (FT_Load_Glyph(face, g.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
    // Glyph positions are rounded to whole pixels inside the bitmap.
    const long left = std::lround(g.pen + pad) + face->glyph->bitmap_left;
    const long top = std::lround(baseline) - face->glyph->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
      const long y_px = top + static_cast<long>(row);
      if (y_px < 0 || y_px >= static_cast<long>(bh)) continue;
      const unsigned char* src = bm.buffer + static_cast<long>(row) * bm.pitch;
      for (unsigned col = 0; col < bm.width; ++col) {
        const long x_px = left + static_cast<long>(col);
        if (x_px < 0 || x_px >= static_cast<long>(bw)) continue;
        std::uint32_t& dst = bitmap.pixels[static_cast<std::size_t>(y_px) * bw +
                                           static_cast<std::size_t>(x_px)];
        // Coverage is scaled by the fill alpha; for example, full coverage at alpha 128 gives 128.
        const std::uint32_t a = static_cast<std::uint32_t>(src[col]) * ca8 / 255;
        // Overlapping glyphs keep the larger alpha rather than the sum, so kerned overlaps do not
        // darken.
        const std::uint32_t a2 = std::max(a, dst >> 24);
        // The pixel is premultiplied, as cairo's ARGB32 needs: each channel is a2 * c / 255, never
        // above a2. For example, a2 = 128 with red 255 stores red 128.
        dst = (a2 << 24) | ((a2 * cr8 / 255) << 16) | ((a2 * cg8 / 255) << 8) | (a2 * cb8 / 255);
      }
    }
  }

  float k = 1;
  // Fitting only narrows the text and never widens it. For example, a 50 mm run with max_width 40
  // gives k = 0.8; a max_width of zero or less gives k ≤ 0, and nothing is drawn.
  if (fit) k = std::min(max_width / (t / ppmm), 1.0f);
  if (!(k > 0) || !std::isfinite(k)) return;
  // The offset is in pixels of the already-scaled run, hence t * k.
  const float offset = align == TextAlign::left    ? 0.0f
                       : align == TextAlign::right ? -t * k
                                                   : -t * k / 2;

  cairo_t* cr = surface_->cr;
  cairo_save(cr);
  if (apply_transform(cr, transform)) {
    // Read bottom-up, these steps move bitmap point (pad, baseline) to the origin, squeeze x by k,
    // shift by the alignment offset, convert pixels to millimetres, rotate, and place the baseline
    // origin at (x, y) under the canvas transform.
    cairo_translate(cr, x, y);
    cairo_rotate(cr, rotation);
    cairo_scale(cr, 1.0 / ppmm, 1.0 / ppmm);
    cairo_translate(cr, offset, 0);
    cairo_scale(cr, k, 1);
    cairo_translate(cr, -pad, -baseline);
    cairo_surface_t* text_surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(bitmap.pixels.data()), CAIRO_FORMAT_ARGB32,
        static_cast<int>(bw), static_cast<int>(bh), static_cast<int>(bw * 4));
    cairo_set_source_surface(cr, text_surface, 0, 0);
    // Bilinear filtering smooths the bitmap when the transform scales or rotates it.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);  // drop the reference before the bitmap goes
    cairo_surface_destroy(text_surface);
  }
  cairo_restore(cr);
}

}  // namespace portfolio
