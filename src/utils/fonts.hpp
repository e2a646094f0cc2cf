// The painter's fonts: a regular and a semibold sans, a monospaced face, an optional symbol face
// and the embedded Inter as the last fallback, read from font files by path on the
// "projects-fonts" thread and sent once to the main thread. A missing or unusable file becomes
// Inter (the symbol face is left out instead); face selection in collections goes by weight and
// keeps only upright faces of normal width.
//
// Threading: `load_painter_fonts` shares nothing but the channel. A `PainterFont` may move between
// threads but is used by one thread at a time (its rasteriser state is not shared). Errors: only
// the embedded Inter's parse can stop the program ("the bundled Inter parses"); everything about
// system files is silent.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace portfolio {

class PainterFont {
 public:
  // Parses one face of a font file, borrowing bytes that outlive the font (the asset table).
  static std::optional<PainterFont> parse(std::span<const std::uint8_t> bytes,
                                          std::uint32_t face_index);
  // The same over bytes the font keeps.
  static std::optional<PainterFont> parse(std::vector<std::uint8_t> bytes, std::uint32_t face_index);

  PainterFont(PainterFont&&) noexcept;
  PainterFont& operator=(PainterFont&&) noexcept;
  ~PainterFont();

  std::uint32_t face_index() const;
  std::string family() const;
  float units_per_em() const;
  // 0 when the font does not map the character.
  std::uint32_t glyph_index(char32_t c) const;

  // Font units; none when the face has no horizontal line metrics.
  struct LineMetrics {
    float ascent = 0;
    float descent = 0;  // negative below the baseline
    float line_gap = 0;
  };
  std::optional<LineMetrics> horizontal_line_metrics() const;

  // Pair kerning in font units (the "kern" table and GPOS pair adjustments).
  int kerning(std::uint32_t left, std::uint32_t right);
  float advance_width(std::uint32_t glyph, float px);

  // Coverage at `px`, rows from the top; ymin is the bitmap's bottom edge above the baseline.
  struct GlyphBitmap {
    std::int32_t xmin = 0;
    std::int32_t ymin = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float advance_width = 0;
    std::vector<std::uint8_t> coverage;
  };
  GlyphBitmap rasterize(std::uint32_t glyph, float px);

  struct State;  // the rasteriser's face, private to fonts.cpp

 private:
  explicit PainterFont(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A face that passes the filter: its index in the file and its OS/2 weight class.
struct FontFace {
  std::uint32_t index = 0;
  std::uint16_t weight = 400;
};

// Number of faces of a font file: a collection's count, capped by what its offset table can
// hold in `data`; 1 otherwise.
std::uint32_t font_face_count(std::span<const std::uint8_t> data);

// Every upright, normal-width face of the file that parses, with its weight class.
std::vector<FontFace> select_font_face(std::span<const std::uint8_t> data);

// The face for a wanted weight: an exact match, else the nearest lighter face for a wanted
// weight of 500 or less (heavier when there is none) and the nearest heavier one above 500.
std::optional<std::uint32_t> choose_font_face(std::span<const FontFace> faces,
                                              std::uint16_t wanted);

// The font file at `path` with the face chosen for `weight`; none when the file cannot be read,
// no face passes or the rasteriser refuses the face.
std::optional<PainterFont> load_font_file(const std::string& path, std::uint16_t weight);

// Where the painter looks for its system fonts (positions 0 to 3 of its list).
struct PainterFontPaths {
  std::string sans = "/System/Library/Fonts/HelveticaNeue.ttc";
  std::string mono = "/System/Library/Fonts/Menlo.ttc";
  std::string symbols = "/System/Library/Fonts/Apple Symbols.ttf";
};

using PainterFontsSender = std::promise<std::vector<PainterFont>>;
using PainterFontsReceiver = std::future<std::vector<PainterFont>>;

// The list of 4 or 5 fonts, or the fatal text when `inter` does not parse.
std::variant<std::vector<PainterFont>, std::string> make_painter_fonts(
    const PainterFontPaths& paths, std::span<const std::uint8_t> inter);

// Body of the "projects-fonts" thread: the fonts at the default paths, sent once.
void load_painter_fonts(PainterFontsSender sender);

}  // namespace portfolio
