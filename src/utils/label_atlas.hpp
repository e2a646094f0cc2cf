// The label-atlas build tool run by "--labels": draws every project's printed card with the
// system's fonts and the six label styles, lays the cards out 7 to a row and writes the grid as
// lossless WebP at 4096 and 2048 pixels under the source tree's assets folder, then recompresses
// each file with "cwebp" when that program is installed.
//
// One-shot, single-threaded; never opens a window or a GPU device. Errors: an output that cannot
// be written is reported on standard error ("couldn't write {path}: {error}") and gives status 1;
// a file written before stays, and a failed recompression never replaces the lossless file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "utils/label_canvas.hpp"
#include "utils/math.hpp"

namespace portfolio {

// Runs the tool; returns the process exit status.
int build_label_atlas();

// What one card prints of its project.
struct LabelCard {
  std::string display_url;
  std::string client;
  std::string name;
};

// An atlas as written: RGBA8, straight alpha, sRGB, rows packed from the top.
struct LabelAtlasImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Cell layout of an atlas of `size` pixels for `count` cards: cell width size / 7 (unrounded),
// cell height floorf(cell width * 50 / 88), height = cell height * rows.
struct LabelAtlasLayout {
  float cell_width = 0;
  float cell_height = 0;
  std::uint32_t rows = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
LabelAtlasLayout label_atlas_layout(std::uint32_t size, std::uint64_t count);

// The atlas' font set: sans, slab, five handwriting faces (system families, else the embedded
// Inter given as `inter`), then the symbol faces that are installed. None when Inter does not
// parse. Each role that falls back to Inter adds its role and wanted families to `missing`.
std::optional<LabelFonts> make_label_fonts(std::span<const std::uint8_t> inter,
                                           std::vector<std::string>* missing = nullptr);

// The face fontconfig gives for exactly `family` at an OpenType weight, upright; none when the
// family is not installed (fontconfig's substitutes for unknown families do not count).
struct SystemFace {
  std::string path;
  std::uint32_t index = 0;
  std::string family;
};
std::optional<SystemFace> find_system_face(const std::string& family, std::uint16_t weight);

// Draws all cards at `size`. The generator must stand where the scene's pile and pack texture
// leave it (see `label_stream`). None for an atlas of height 0 (no cards).
std::optional<LabelAtlasImage> draw_label_atlas(std::span<const LabelCard> cards,
                                                std::uint32_t size, const LabelFonts& fonts,
                                                Mulberry32 rng);

// The scene's generator after `build_pile` and `pack_ring_texture` for `count` projects.
Mulberry32 label_stream(std::uint64_t count);

// Lossless WebP bytes (exact colour under transparent pixels); empty on failure.
std::vector<std::uint8_t> encode_webp_lossless(const LabelAtlasImage& image);

struct LabelToolOptions {
  std::filesystem::path assets;               // files go to assets/images/labels-{size}.webp
  std::vector<std::uint32_t> sizes = {4096, 2048};
  std::string cwebp = "cwebp";                // program looked up on the search path
};

// The whole tool over given cards and inter bytes, for the entry point and for tests.
int run_label_tool(std::span<const LabelCard> cards, std::span<const std::uint8_t> inter,
                   const LabelToolOptions& options);

}  // namespace portfolio
