/*
 * Provides helpers for the label tests: raw file reading, the embedded Inter font, and a fixed
 * LabelFonts built from Inter and DejaVu files with its role and fallback indices set by hand.
 */
#include "label_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "assets.hpp"

namespace portfolio::testing {

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty vector rather than an error.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const std::uint8_t> inter_bytes() {
  const auto inter = tessarin::find_asset("fonts/Inter.ttf");
  // An empty span when the asset is not found.
  return inter ? *inter : std::span<const std::uint8_t>{};
}

LabelFonts small_label_fonts() {
  std::vector<LabelFontSource> sources;
  const auto inter = inter_bytes();
  sources.push_back({.bytes = {inter.begin(), inter.end()}, .weight = 600, .name = "Inter"});
  sources.push_back({.bytes = read_bytes(dejavu_sans_bold), .name = "DejaVu Sans Bold"});
  for (int i = 0; i < 5; ++i) sources.push_back({.bytes = read_bytes(dejavu_mono), .name = "Mono"});
  sources.push_back({.bytes = read_bytes(dejavu_sans), .name = "DejaVu Sans"});
  auto fonts = LabelFonts::create(std::move(sources));
  // Returning by value leaves no way to signal failure, so a parse failure records a test failure
  // and aborts.
  if (!fonts) {
    ADD_FAILURE() << "the fixture fonts parse";
    std::abort();
  }
  // Index 7, pushed last, is the only fallback and 2 to 6 the handwriting roles, matching the push
  // order above.
  fonts->fallbacks = {7};
  fonts->handwriting = {2, 3, 4, 5, 6};
  return std::move(*fonts);
}

}  // namespace portfolio::testing
