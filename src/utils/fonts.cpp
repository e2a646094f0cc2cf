// [SECTION] the rasteriser font: FreeType outlines, HarfBuzz advances and kerning
// [SECTION] faces of a file: count, filter, choice by weight
// [SECTION] the painter's list
#include "utils/fonts.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "assets.hpp"

namespace portfolio {

// [SECTION] the rasteriser font

struct PainterFont::State {
  // Teardown runs in reverse order of creation: the HarfBuzz font, then the FreeType face, then
  // the library that owns it. Each pointer is checked because parse_state can stop after creating
  // only some of them.
  ~State() {
    if (hb_font) hb_font_destroy(hb_font);
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  // Filled only by the vector overload of parse. The State sits behind a unique_ptr, so its
  // address is fixed when a PainterFont moves, and `bytes` and FreeType's pointer into this buffer
  // stay valid.
  std::vector<std::uint8_t> owned;
  std::span<const std::uint8_t> bytes;
  std::uint32_t face_index = 0;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* hb_font = nullptr;
  bool has_unicode_map = false;
  // Built lazily on the first kerning call, because HarfBuzz shapes characters while callers pass
  // glyph indices.
  std::unordered_map<std::uint32_t, char32_t> characters;  // glyph -> a character mapping to it
  bool characters_built = false;
  // The key holds the left glyph in the upper 32 bits and the right glyph in the lower 32. Zero
  // results are cached too, so each pair is shaped at most once.
  std::unordered_map<std::uint64_t, int> kerning;  // glyph pair -> font units
};

// Private: only the two parse overloads build a font, and only after parse_state has succeeded.
PainterFont::PainterFont(std::unique_ptr<State> state) : state_(std::move(state)) {}
PainterFont::PainterFont(PainterFont&&) noexcept = default;
PainterFont& PainterFont::operator=(PainterFont&&) noexcept = default;
PainterFont::~PainterFont() = default;

namespace {

// Opens the face in `s`; false when the rasteriser refuses it.
bool parse_state(PainterFont::State* s) {
  // The cap keeps the length within the FT_Long and unsigned casts below.
  if (s->bytes.empty() || s->bytes.size() > 0x7FFFFFFF) return false;
  // The handle is reset to null on failure so the State destructor does not free an uninitialised
  // value.
  if (FT_Init_FreeType(&s->library) != 0) {
    s->library = nullptr;
    return false;
  }
  if (FT_New_Memory_Face(s->library, s->bytes.data(), static_cast<FT_Long>(s->bytes.size()),
                         static_cast<FT_Long>(s->face_index), &s->face) != 0) {
    s->face = nullptr;
    return false;
  }
  // Bitmap-only faces are refused. The face and library are already set, so the State destructor
  // frees them.
  if (!FT_IS_SCALABLE(s->face)) return false;
  // Without a Unicode charmap, glyph_index answers 0 for every character.
  s->has_unicode_map = FT_Select_Charmap(s->face, FT_ENCODING_UNICODE) == 0;
  // The blob wraps the same bytes without copying. The face keeps its own reference to the blob,
  // and the font keeps one to the face, so dropping the local references here is fine under
  // HarfBuzz reference counting.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(s->bytes.data()),
                                   static_cast<unsigned>(s->bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, s->face_index);
  hb_blob_destroy(blob);
  s->hb_font = hb_font_create(face);
  hb_face_destroy(face);
  // Scaling HarfBuzz to units per em makes its advances and positions come out in font units, the
  // same units as the FreeType metrics. The 1000 fallback matches units_per_em().
  const int upem = s->face->units_per_EM > 0 ? s->face->units_per_EM : 1000;
  hb_font_set_scale(s->hb_font, upem, upem);
  return true;
}

}  // namespace

std::optional<PainterFont> PainterFont::parse(std::span<const std::uint8_t> bytes,
                                              std::uint32_t face_index) {
  auto s = std::make_unique<State>();
  s->bytes = bytes;
  s->face_index = face_index;
  if (!parse_state(s.get())) return std::nullopt;
  return PainterFont(std::move(s));
}

std::optional<PainterFont> PainterFont::parse(std::vector<std::uint8_t> bytes,
                                              std::uint32_t face_index) {
  auto s = std::make_unique<State>();
  s->owned = std::move(bytes);
  // The span is set after the move, so it views the State's own buffer rather than the caller's
  // vector.
  s->bytes = s->owned;
  s->face_index = face_index;
  if (!parse_state(s.get())) return std::nullopt;
  return PainterFont(std::move(s));
}

std::uint32_t PainterFont::face_index() const { return state_->face_index; }

std::string PainterFont::family() const {
  const char* name = state_->face->family_name;
  return name ? name : "";
}

float PainterFont::units_per_em() const {
  return state_->face->units_per_EM > 0 ? static_cast<float>(state_->face->units_per_EM) : 1000.0f;
}

std::uint32_t PainterFont::glyph_index(char32_t c) const {
  if (!state_->has_unicode_map) return 0;
  return FT_Get_Char_Index(state_->face, c);
}

std::optional<PainterFont::LineMetrics> PainterFont::horizontal_line_metrics() const {
  const FT_Face f = state_->face;
  // A face whose ascender and descender are both zero counts as having no metrics. The gap is the
  // line height minus the ascent-to-descent span: ascender 900, descender -250 and height 1200
  // give a gap of 50.
  if (f->ascender == 0 && f->descender == 0) return std::nullopt;
  return LineMetrics{.ascent = static_cast<float>(f->ascender),
                     .descent = static_cast<float>(f->descender),
                     .line_gap = static_cast<float>(f->height - (f->ascender - f->descender))};
}

// Pair kerning is measured by shaping the pair and taking the difference between the first glyph's
// shaped advance and its plain advance.
int PainterFont::kerning(std::uint32_t left, std::uint32_t right) {
  State& s = *state_;
  const std::uint64_t key = (static_cast<std::uint64_t>(left) << 32) | right;
  if (auto it = s.kerning.find(key); it != s.kerning.end()) return it->second;
  // The charmap is walked once. When several characters map to one glyph, emplace keeps the first
  // one found.
  if (!s.characters_built) {
    // The shaper takes characters: remember one character for every mapped glyph.
    s.characters_built = true;
    FT_UInt glyph = 0;
    for (FT_ULong c = FT_Get_First_Char(s.face, &glyph); glyph != 0;
         c = FT_Get_Next_Char(s.face, c, &glyph)) {
      s.characters.emplace(glyph, static_cast<char32_t>(c));
    }
  }
  int value = 0;
  const auto l = s.characters.find(left), r = s.characters.find(right);
  if (l != s.characters.end() && r != s.characters.end()) {
    hb_buffer_t* buffer = hb_buffer_create();
    const std::uint32_t text[2] = {l->second, r->second};
    hb_buffer_add_utf32(buffer, text, 2, 0, 2);
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    // Ligatures and contextual alternates are off so the two characters stay two glyphs. Only
    // kerning is on.
    static const hb_feature_t features[] = {
        {HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u}, {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u},
        {HB_TAG('c', 'a', 'l', 't'), 0, 0, ~0u}, {HB_TAG('k', 'e', 'r', 'n'), 1, 0, ~0u}};
    hb_shape(s.hb_font, buffer, features, std::size(features));
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    // If shaping substituted or merged glyphs, the value stays 0. Otherwise, for example, a plain
    // advance of 600 and a shaped advance of 560 give -40.
    if (count == 2 && info[0].codepoint == left && info[1].codepoint == right) {
      value = pos[0].x_advance - hb_font_get_glyph_h_advance(s.hb_font, left);
    }
    hb_buffer_destroy(buffer);
  }
  s.kerning.emplace(key, value);
  return value;
}

// Answers 0 for a zero, negative, NaN or infinite size. For example, an advance of 1200 units at
// 24 px on a 2048-unit em gives 14.06 px.
float PainterFont::advance_width(std::uint32_t glyph, float px) {
  if (!(px > 0) || !std::isfinite(px)) return 0;
  return static_cast<float>(hb_font_get_glyph_h_advance(state_->hb_font, glyph)) * px /
         units_per_em();
}

// Sizes outside (0, 4096) return an empty bitmap. The size is set in 26.6 fixed point at 72 dpi,
// so one point is one pixel: 16 px becomes 1024, and the floor of 1 keeps tiny sizes valid.
// Hinting and embedded bitmaps are off so the outline matches the HarfBuzz advance. Any FreeType
// failure returns only the advance.
PainterFont::GlyphBitmap PainterFont::rasterize(std::uint32_t glyph, float px) {
  GlyphBitmap out;
  if (!(px > 0) || !(px < 4096)) return out;
  out.advance_width = advance_width(glyph, px);
  FT_Face f = state_->face;
  if (FT_Set_Char_Size(f, 0, std::max<FT_F26Dot6>(std::lround(px * 64.0f), 1), 72, 72) != 0 ||
      FT_Load_Glyph(f, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    return out;
  }
  const FT_Bitmap& bm = f->glyph->bitmap;
  // Only 8-bit grey coverage is copied. Other pixel modes leave width, height and coverage empty.
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return out;
  out.width = bm.width;
  out.height = bm.rows;
  out.xmin = f->glyph->bitmap_left;
  // A top of 12 and 16 rows give ymin -4, a bitmap reaching 4 pixels below the baseline.
  out.ymin = f->glyph->bitmap_top - static_cast<std::int32_t>(bm.rows);
  out.coverage.resize(static_cast<std::size_t>(bm.width) * bm.rows);
  for (unsigned row = 0; row < bm.rows; ++row) {
    // The pitch can be wider than the width, so rows are copied one at a time into a tightly
    // packed buffer.
    const unsigned char* src = bm.buffer + static_cast<long>(row) * bm.pitch;
    std::copy(src, src + bm.width, out.coverage.begin() + static_cast<long>(row) * bm.width);
  }
  return out;
}

// [SECTION] faces of a file

namespace {

// Big-endian reads with no bounds check: callers confirm the bytes exist first.
std::uint32_t be32(std::span<const std::uint8_t> d, std::size_t at) {
  return (static_cast<std::uint32_t>(d[at]) << 24) | (static_cast<std::uint32_t>(d[at + 1]) << 16) |
         (static_cast<std::uint32_t>(d[at + 2]) << 8) | d[at + 3];
}

std::uint16_t be16(const char* d) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(d[0]) << 8) |
                                    static_cast<std::uint8_t>(d[1]));
}

}  // namespace

std::uint32_t font_face_count(std::span<const std::uint8_t> data) {
  // A collection starts with the 'ttcf' tag, its face count sits at byte 8, and the offsets start
  // at byte 12. A size above 11 makes the count readable. A 40-byte file leaves room for (40 - 12)
  // / 4 = 7 offsets.
  if (data.size() > 11 && data[0] == 't' && data[1] == 't' && data[2] == 'c' && data[3] == 'f') {
    // A count beyond the offsets the file can hold would only walk unparsable faces.
    const std::uint64_t room = (data.size() - 12) / 4;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(be32(data, 8), room));
  }
  return 1;
}

// Uses the same size cap as parse_state. One blob serves every face index.
std::vector<FontFace> select_font_face(std::span<const std::uint8_t> data) {
  std::vector<FontFace> faces;
  if (data.empty() || data.size() > 0x7FFFFFFF) return faces;
  const std::uint32_t count = font_face_count(data);
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data.data()),
                                   static_cast<unsigned>(data.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  for (std::uint32_t index = 0; index < count; ++index) {
    hb_face_t* face = hb_face_create(blob, index);
    // A face index that does not parse yields a face with no tables or no glyphs, and it is
    // skipped.
    const bool parses = hb_face_get_table_tags(face, 0, nullptr, nullptr) > 0 &&
                        hb_face_get_glyph_count(face) > 0;
    std::optional<std::uint16_t> weight;
    if (parses) {
      hb_blob_t* os2 = hb_face_reference_table(face, HB_TAG('O', 'S', '/', '2'));
      hb_blob_t* post = hb_face_reference_table(face, HB_TAG('p', 'o', 's', 't'));
      unsigned os2_len = 0, post_len = 0;
      const char* o = hb_blob_get_data(os2, &os2_len);
      const char* p = hb_blob_get_data(post, &post_len);
      bool keep = true;
      // The italic angle is the 16.16 fixed value at byte 4 of 'post'. Any nonzero half rejects
      // the face.
      if (post_len >= 8 && (be16(p + 4) != 0 || be16(p + 6) != 0)) keep = false;  // italic angle
      // fsSelection sits at byte 62, so 64 bytes are needed. Bit 0 means italic, and bit 9 means
      // oblique only from table version 4.
      if (os2_len >= 64) {
        const std::uint16_t version = be16(o);
        const std::uint16_t selection = be16(o + 62);
        if (selection & 0x0001) keep = false;                      // italic
        if (version >= 4 && (selection & 0x0200)) keep = false;    // oblique
      }
      // usWidthClass 5 is normal. Classes 1 to 4 (condensed) and 6 to 9 (expanded) are rejected,
      // while 0 or larger values are kept.
      if (os2_len >= 8) {
        const std::uint16_t width = be16(o + 6);
        if ((width >= 1 && width <= 4) || (width >= 6 && width <= 9)) keep = false;
      }
      if (keep) {
        // A face without an OS/2 table is taken as weight 400. A table too short to hold the
        // weight class gives 0.
        if (os2_len == 0) weight = 400;
        else weight = os2_len < 6 ? std::uint16_t{0} : be16(o + 4);
      }
      hb_blob_destroy(os2);
      hb_blob_destroy(post);
    }
    hb_face_destroy(face);
    if (weight) faces.push_back({.index = index, .weight = *weight});
  }
  hb_blob_destroy(blob);
  return faces;
}

// The first face of the exact weight wins. Strict comparisons keep the earliest of equally near
// faces. With faces of 300 and 700, wanting 500 gives 300 and wanting 600 gives 700; with only
// 700, wanting 400 still gives 700.
std::optional<std::uint32_t> choose_font_face(std::span<const FontFace> faces,
                                              std::uint16_t wanted) {
  const FontFace* lighter = nullptr;
  const FontFace* heavier = nullptr;
  for (const FontFace& f : faces) {
    if (f.weight == wanted) return f.index;
    if (f.weight < wanted && (!lighter || f.weight > lighter->weight)) lighter = &f;
    if (f.weight > wanted && (!heavier || f.weight < heavier->weight)) heavier = &f;
  }
  const FontFace* chosen = wanted <= 500 ? (lighter ? lighter : heavier)
                                         : (heavier ? heavier : lighter);
  if (!chosen) return std::nullopt;
  return chosen->index;
}

std::optional<PainterFont> load_font_file(const std::string& path, std::uint16_t weight) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), {}};
  // bad() separates a read error from the normal end-of-file that stops the iterator.
  if (in.bad()) return std::nullopt;
  const std::vector<FontFace> faces = select_font_face(data);
  const auto index = choose_font_face(faces, weight);
  if (!index) return std::nullopt;
  // The file's bytes move into the font, which then owns them.
  return PainterFont::parse(std::move(data), *index);
}

// [SECTION] the painter's list

std::variant<std::vector<PainterFont>, std::string> make_painter_fonts(
    const PainterFontPaths& paths, std::span<const std::uint8_t> inter) {
  // Fonts are appended in the order of the list: sans at 500, sans at 600, mono at 600, then the
  // symbol face if it loads, then Inter.
  std::vector<PainterFont> fonts;
  auto file_or_inter = [&](const std::string& path,
                           std::uint16_t weight) -> std::optional<PainterFont> {
    if (auto font = load_font_file(path, weight)) return font;
    // Inter is parsed as a borrowed span, so its bytes must outlive every font that falls back to
    // it.
    return PainterFont::parse(inter, 0);
  };
  const std::pair<const std::string*, std::uint16_t> primaries[] = {
      {&paths.sans, 500}, {&paths.sans, 600}, {&paths.mono, 600}};
  for (const auto& [path, weight] : primaries) {
    auto font = file_or_inter(*path, weight);
    // Reached only when the file failed and Inter failed too, which means Inter itself does not
    // parse.
    if (!font) return std::string("the bundled Inter parses");
    fonts.push_back(std::move(*font));
  }
  if (auto symbols = load_font_file(paths.symbols, 400)) fonts.push_back(std::move(*symbols));
  auto last = PainterFont::parse(inter, 0);
  if (!last) return std::string("the bundled Inter parses");
  fonts.push_back(std::move(*last));
  return fonts;
}

void load_painter_fonts(PainterFontsSender sender) {
  // A missing asset gives an empty span, which parse refuses, and that ends in the fatal exit
  // below.
  const auto inter = tessarin::find_asset("fonts/Inter.ttf");
  auto fonts = make_painter_fonts(PainterFontPaths{},
                                  inter ? *inter : std::span<const std::uint8_t>{});
  if (auto* error = std::get_if<std::string>(&fonts)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    std::fflush(stderr);
    std::_Exit(1);  // from a worker thread: no other thread's destructors run
  }
  // Without a receiver the promise keeps the value and drops it.
  sender.set_value(std::move(std::get<std::vector<PainterFont>>(fonts)));
}

}  // namespace portfolio
