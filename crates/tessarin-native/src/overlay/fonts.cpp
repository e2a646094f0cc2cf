// Overlay fonts: HarfBuzz serves the face, cmap, advances with variations, line metrics and
// outlines; the glyph library's layout-table reader serves "tnum" substitutions and kern pairs.
#include <hb-ot.h>
#include <hb.h>

#include <cstring>

#include "overlay/overlay.hpp"
#include "overlay/overlay_font_face.hpp"
#include "tessarin/glyphs.hpp"

namespace tessarin {
namespace {

std::span<const std::uint8_t> blob_bytes(hb_blob_t* blob) {
  unsigned int length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  // A blob with no data gives an empty span, which the table readers receive as is.
  if (data == nullptr) return {};
  return {reinterpret_cast<const std::uint8_t*>(data), length};
}

// The sfnt header and table directory fit in the bytes and name a known flavour.
std::optional<std::string> sfnt_error(std::span<const std::uint8_t> bytes) {
  // Twelve bytes are the version tag, the table count and three search fields.
  if (bytes.size() < 12) return std::string("the file is too short for a font header");
  const std::uint32_t flavour = glyphs::tag(char(bytes[0]), char(bytes[1]), char(bytes[2]), char(bytes[3]));
  // Collections return without their per-face directories being checked.
  if (flavour == glyphs::tag('t', 't', 'c', 'f')) return std::nullopt;
  if (flavour != 0x00010000u && flavour != glyphs::tag('O', 'T', 'T', 'O') &&
      flavour != glyphs::tag('t', 'r', 'u', 'e')) {
    return std::string("unknown font format");
  }
  // The big-endian table count. Each 16-byte record follows the header, so 3 tables need 12 + 48 =
  // 60 bytes.
  const std::uint64_t tables = (std::uint64_t(bytes[4]) << 8) | bytes[5];
  if (12 + tables * 16 > bytes.size()) return std::string("the table directory runs past the end of the file");
  for (std::uint64_t i = 0; i < tables; ++i) {
    const std::uint8_t* r = bytes.data() + 12 + i * 16;
    const std::uint64_t offset = (std::uint64_t(r[8]) << 24) | (r[9] << 16) | (r[10] << 8) | r[11];
    const std::uint64_t length = (std::uint64_t(r[12]) << 24) | (r[13] << 16) | (r[14] << 8) | r[15];
    // Comparing length with size minus offset avoids computing offset plus length, which could
    // overflow.
    if (offset > bytes.size() || length > bytes.size() - offset) return std::string("a table runs past the end of the file");
  }
  return std::nullopt;
}

}  // namespace

OverlayFont::Face::~Face() {
  // Each HarfBuzz object is released only if it was made, since parse can return before creating
  // the font.
  if (font) hb_font_destroy(font);
  if (gsub) hb_blob_destroy(gsub);
  if (gpos) hb_blob_destroy(gpos);
  if (face) hb_face_destroy(face);
}

OverlayFont::OverlayFont(std::unique_ptr<Face> face) : face_(std::move(face)) {}
OverlayFont::OverlayFont(OverlayFont&&) noexcept = default;
OverlayFont& OverlayFont::operator=(OverlayFont&&) noexcept = default;
OverlayFont::~OverlayFont() = default;

std::variant<OverlayFont, std::string> OverlayFont::parse(std::span<const std::uint8_t> bytes,
                                                          std::optional<float> weight) {
  if (auto error = sfnt_error(bytes)) return *error;
  auto f = std::make_unique<Face>();
  // Duplicate mode copies the bytes, so the caller's span need not outlive the font. The face
  // takes its own reference, which makes destroying the blob right away sound.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr);
  f->face = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  // A face HarfBuzz cannot load reports zero glyphs, so this check also catches a bad face index
  // or corrupt data.
  if (hb_face_get_glyph_count(f->face) == 0) return std::string("face 0 has no glyphs");
  f->font = hb_font_create(f->face);
  if (weight) {
    // Only the weight axis is set. Advances and outlines from this font then follow that weight.
    const hb_variation_t variation{HB_TAG('w', 'g', 'h', 't'), *weight};
    hb_font_set_variations(f->font, &variation, 1);
  }
  const unsigned upem = hb_face_get_upem(f->face);
  // A zero units-per-em would make build_glyph divide by zero, so it is treated as 1.
  f->units_per_em = upem == 0 ? 1.0f : static_cast<float>(upem);
  hb_position_t ascender = 0, descender = 0;
  hb_ot_metrics_get_position(f->font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascender);
  hb_ot_metrics_get_position(f->font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descender);
  f->ascender = static_cast<float>(ascender);
  f->descender = static_cast<float>(descender);
  // GSUB and GPOS are held for the font's life. tabular and kerning read them lazily, and the kern
  // lookups are found once here.
  f->gsub = hb_face_reference_table(f->face, HB_TAG('G', 'S', 'U', 'B'));
  f->gpos = hb_face_reference_table(f->face, HB_TAG('G', 'P', 'O', 'S'));
  f->kern = glyphs::kern_lookups(blob_bytes(f->gpos));
  return OverlayFont(std::move(f));
}

float OverlayFont::units_per_em() const { return face_->units_per_em; }
float OverlayFont::ascender() const { return face_->ascender; }
float OverlayFont::descender() const { return face_->descender; }

std::uint16_t OverlayFont::glyph(char32_t c) const {
  hb_codepoint_t id = 0;
  // Missing characters and glyph ids that do not fit in 16 bits both map to glyph 0.
  if (!hb_font_get_nominal_glyph(face_->font, c, &id) || id > 0xFFFF) return 0;
  return static_cast<std::uint16_t>(id);
}

float OverlayFont::advance(std::uint16_t glyph) const {
  return static_cast<float>(hb_font_get_glyph_h_advance(face_->font, glyph));
}

std::uint16_t OverlayFont::tabular(std::uint16_t glyph) const {
  // Results are memoised, including glyphs with no tnum form that map to themselves, so GSUB is
  // searched once per glyph. The cache lives behind face_, which lets this const method fill it.
  const auto it = face_->substitutions.find(glyph);
  if (it != face_->substitutions.end()) return it->second;
  const std::uint16_t result =
      glyphs::single_substitution(blob_bytes(face_->gsub), glyphs::tag('t', 'n', 'u', 'm'), glyph).value_or(glyph);
  face_->substitutions.emplace(glyph, result);
  return result;
}

std::int32_t OverlayFont::kerning(std::uint16_t left, std::uint16_t right) const {
  // Left in the high half, right in the low half: left 0x12 and right 0x34 give 0x00120034. Zero
  // adjustments are cached too.
  const std::uint32_t key = (std::uint32_t(left) << 16) | right;
  const auto it = face_->kerning.find(key);
  if (it != face_->kerning.end()) return it->second;
  const std::int32_t value = glyphs::pair_adjustment(blob_bytes(face_->gpos), face_->kern, left, right);
  face_->kerning.emplace(key, value);
  return value;
}

std::span<const std::uint16_t> OverlayFont::kern_lookups() const { return face_->kern; }

// [SECTION] Outlines

namespace {

glyphs::GlyphOutline& sink(void* data) { return *static_cast<glyphs::GlyphOutline*>(data); }

hb_draw_funcs_t* outline_funcs() {
  // Built once on first use. The function-local static makes this initialisation thread-safe; the
  // table is immutable afterwards and never freed.
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) { sink(d).move_to({x, y}); },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) { sink(d).line_to({x, y}); },
        nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
          sink(d).quad_to({cx, cy}, {x, y});
        },
        nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x, float y,
           void*) { sink(d).curve_to({c1x, c1y}, {c2x, c2y}, {x, y}); },
        nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, void*) { sink(d).close(); }, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

}  // namespace

void walk_outline(const OverlayFont& font, std::uint16_t glyph, glyphs::GlyphOutline& outline) {
  // Emits the glyph's contours into outline through the callbacks above, using the font's
  // variation settings.
  hb_font_get_glyph_shape(font.face().font, glyph, outline_funcs(), &outline);
}

}  // namespace tessarin
