// The painter's glyph atlas on the CPU side: the cache key of a rasterised glyph, its placed
// slot, the shelf packing of the 2048 x 2048 two-channel atlas (red coverage, green halo), the
// padded tile with its blurred halo, and the uploads waiting for the renderer.
//
// Threading: main thread only. Errors: a tile that does not fit leaves the cursor unchanged and
// reports none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace portfolio {

inline constexpr std::uint32_t glyph_atlas_size = 2048;
inline constexpr std::uint32_t glyph_padding = 6;

struct GlyphKey {
  std::uint16_t font = 0;
  std::uint16_t glyph = 0;
  std::uint16_t size = 0;  // round(pixel size x 4), clamped to 0..65535
  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};
struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const noexcept {
    return (static_cast<std::size_t>(k.font) << 32) ^ (static_cast<std::size_t>(k.glyph) << 16) ^ k.size;
  }
};

// The size key of a pixel size: quarter-pixel steps.
std::uint16_t glyph_size_key(float px);

struct GlyphSlot {
  bool placed = false;          // false for an empty glyph or one that did not fit
  float uv[4] = {0, 0, 0, 0};   // atlas rectangle, 0..1
  float width = 0.0f;           // padded size in pixels
  float height = 0.0f;
  float offset[2] = {0, 0};     // from the rounded pen position on the baseline to the tile's corner
};

// One padded tile waiting to be written into the atlas.
struct GlyphUpload {
  std::vector<std::uint8_t> bytes;  // RG8, row-major: coverage, halo
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

// The shelf cursor, starting inside a one-pixel border.
struct AtlasCursor {
  std::uint32_t x = 1;
  std::uint32_t shelf_y = 1;
  std::uint32_t shelf_height = 0;
};

struct AtlasPlace {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

// Places a tile of `width` x `height` with a one-pixel gap; none (cursor unchanged) when the
// atlas is full.
std::optional<AtlasPlace> place_in_atlas(AtlasCursor& cursor, std::uint32_t width, std::uint32_t height);

// One pass of the separable blur over a W x H f32 image: samples outside the image are skipped
// and the sum is divided by the full kernel sum, so edges fade.
std::vector<float> blur_pass(std::span<const float> image, std::uint32_t width, std::uint32_t height,
                             std::span<const float> kernel, std::uint32_t radius, float kernel_sum,
                             bool horizontal);

// The padded (6 pixels each side) coverage of a glyph bitmap with its halo, interleaved RG8.
// `width` and `height` are the bitmap's; the tile is (width + 12) x (height + 12).
std::vector<std::uint8_t> make_glyph_tile(std::span<const std::uint8_t> coverage, std::uint32_t width,
                                          std::uint32_t height);

}  // namespace portfolio
