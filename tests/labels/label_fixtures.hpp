// Shared fixtures of the label tests: font files from the platform's font packages and the
// embedded Inter.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "utils/label_canvas.hpp"

namespace portfolio::testing {

inline const std::string dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string dejavu_sans_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const std::string dejavu_mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::vector<std::uint8_t> read_bytes(const std::string& path);
std::span<const std::uint8_t> inter_bytes();

// Sans (Inter), slab (DejaVu Sans Bold), five handwriting faces (DejaVu Sans Mono) and DejaVu
// Sans as the one symbol fallback.
LabelFonts small_label_fonts();

// Premultiplied alpha of a pixel.
inline std::uint32_t alpha_at(const Pixmap& p, std::uint32_t x, std::uint32_t y) {
  return p.pixels[static_cast<std::size_t>(y) * p.width + x] >> 24;
}

}  // namespace portfolio::testing
