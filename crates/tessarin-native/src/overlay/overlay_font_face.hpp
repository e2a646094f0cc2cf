// The parser's side of an overlay font, private to the overlay module.
#pragma once

#include <hb.h>

#include <unordered_map>
#include <vector>

#include "overlay/overlay.hpp"
#include "tessarin/glyphs.hpp"

namespace tessarin {

struct OverlayFont::Face {
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  hb_blob_t* gsub = nullptr;
  hb_blob_t* gpos = nullptr;
  std::vector<std::uint16_t> kern;  // ascending, no duplicates
  float units_per_em = 1.0f;
  float ascender = 0.0f;
  float descender = 0.0f;
  // Filled during layout through a const font: main thread only.
  std::unordered_map<std::uint32_t, std::int32_t> kerning;         // (left << 16 | right) -> units
  std::unordered_map<std::uint16_t, std::uint16_t> substitutions;  // "tnum" results
  Face() = default;
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  ~Face();
};

// Walks the glyph's outline (variation applied) into the builder, in font units times its scale.
void walk_outline(const OverlayFont& font, std::uint16_t glyph, glyphs::GlyphOutline& outline);

}  // namespace tessarin
