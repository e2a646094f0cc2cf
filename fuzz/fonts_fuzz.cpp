// Font bytes through the face selection, the weight choice, the rasteriser's parse and a few
// glyph operations, and through load_font_file from a file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "utils/fonts.hpp"

namespace {

std::string scratch_path() {
  static const std::string path = [] {
    // Memory-backed when the machine has it: every run rewrites the files.
    const char* dir = std::getenv("TMPDIR");
    if (!dir && std::filesystem::is_directory("/dev/shm")) dir = "/dev/shm";
    return std::string(dir ? dir : "/tmp") + "/tessarin-fonts-fuzz-" + std::to_string(getpid()) + ".ttf";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)portfolio::font_face_count(bytes);
  const std::vector<portfolio::FontFace> faces = portfolio::select_font_face(bytes);
  for (const std::uint16_t weight : {100, 400, 500, 600, 900}) {
    const auto chosen = portfolio::choose_font_face(faces, weight);
    if (chosen && !faces.empty()) {
      bool listed = false;
      for (const auto& face : faces) listed = listed || face.index == *chosen;
      if (!listed) __builtin_trap();
    }
  }
  if (!faces.empty()) {
    if (auto font = portfolio::PainterFont::parse(bytes, faces.front().index)) {
      (void)font->family();
      (void)font->horizontal_line_metrics();
      for (const char32_t c : {U'A', U'g', U'\u00DF', U'\u2192'}) {
        const std::uint32_t glyph = font->glyph_index(c);
        (void)font->advance_width(glyph, 13.0f);
        (void)font->kerning(glyph, font->glyph_index(U'V'));
        const auto bitmap = font->rasterize(glyph, 24.0f);
        if (bitmap.coverage.size() != std::size_t{bitmap.width} * bitmap.height) __builtin_trap();
      }
    }
  }
  // The file loader reads the same bytes by path.
  const std::string path = scratch_path();
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (written) (void)portfolio::load_font_file(path, 500);
  }
  return 0;
}
