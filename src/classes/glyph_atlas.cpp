// [SECTION] Size keys and shelf packing
// [SECTION] Halo blur and padded tiles
#include "classes/glyph_atlas.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace portfolio {

// [SECTION] Size keys and shelf packing

std::uint16_t glyph_size_key(float px) {
  // Example: 13.3 px gives round(53.2) = 53. Negative sizes and NaN give 0, and sizes of 16383.75
  // px and above saturate.
  const double key = std::round(static_cast<double>(px) * 4.0);
  if (!(key > 0.0)) return 0;  // also NaN
  if (key >= 65535.0) return 65535;
  return static_cast<std::uint16_t>(key);
}

std::optional<AtlasPlace> place_in_atlas(AtlasCursor& cursor, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t size = glyph_atlas_size;
  // The 2 covers the one-pixel border on both sides. Widths are widened to 64 bits so that a width
  // near the u32 limit cannot wrap the comparison.
  if (width + std::uint64_t{2} > size) return std::nullopt;  // wider than the atlas with its border
  std::uint64_t x = cursor.x;
  std::uint64_t y = cursor.shelf_y;
  std::uint64_t shelf = cursor.shelf_height;
  // When the tile would cross the right border, a new shelf starts at x = 1, one pixel below the
  // tallest tile of the current shelf.
  if (x + width + 1 > size) {
    x = 1;
    y = y + shelf + 1;
    shelf = height;
  } else {
    shelf = std::max<std::uint64_t>(shelf, height);
  }
  // The cursor is only written after this check, so a tile that fails to fit leaves it unchanged.
  if (y + height + 1 > size) return std::nullopt;
  // Example: a 10-pixel tile placed at x = 1 moves the cursor to 12, which leaves a one-pixel gap
  // before the next tile.
  cursor.x = static_cast<std::uint32_t>(x + width + 1);
  cursor.shelf_y = static_cast<std::uint32_t>(y);
  cursor.shelf_height = static_cast<std::uint32_t>(shelf);
  return AtlasPlace{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
}

// [SECTION] Halo blur and padded tiles

std::vector<float> blur_pass(std::span<const float> image, std::uint32_t width, std::uint32_t height,
                             std::span<const float> kernel, std::uint32_t radius, float kernel_sum,
                             bool horizontal) {
  const std::size_t w = width, h = height;
  std::vector<float> out(w * h, 0.0f);
  // Bad input gives an all-zero image instead of a failure. This covers an image smaller than W x
  // H, a kernel shorter than 2r + 1 taps, and a zero or NaN kernel sum.
  if (image.size() < w * h || kernel.size() < 2 * std::size_t{radius} + 1 || !(kernel_sum != 0.0f)) return out;
  const std::int64_t r = radius;
  for (std::size_t i = 0; i < h; ++i) {
    for (std::size_t j = 0; j < w; ++j) {
      float sum = 0.0f;
      // Tap l covers the offset l - r, so the taps run from -r to +r along the direction of the
      // pass.
      for (std::int64_t l = 0; l <= 2 * r; ++l) {
        const std::int64_t row = horizontal ? static_cast<std::int64_t>(i) : static_cast<std::int64_t>(i) - r + l;
        const std::int64_t col = horizontal ? static_cast<std::int64_t>(j) - r + l : static_cast<std::int64_t>(j);
        if (row < 0 || col < 0 || row >= static_cast<std::int64_t>(h) || col >= static_cast<std::int64_t>(w)) continue;
        sum += image[static_cast<std::size_t>(row) * w + static_cast<std::size_t>(col)] * kernel[static_cast<std::size_t>(l)];
      }
      out[i * w + j] = sum / kernel_sum;
    }
  }
  return out;
}

namespace {
// exp(-k^2 / 4.5) for k = -5..5: a Gaussian of sigma 1.5.
constexpr std::array<float, 11> halo_kernel = {0.003865921f, 0.0285655f, 0.1353353f, 0.4111123f,
                                               0.8007374f,   1.0f,       0.8007374f, 0.4111123f,
                                               0.1353353f,   0.0285655f, 0.003865921f};
constexpr float halo_kernel_sum = 3.759233f;
}  // namespace

std::vector<std::uint8_t> make_glyph_tile(std::span<const std::uint8_t> coverage, std::uint32_t width,
                                          std::uint32_t height) {
  // The 6 pixels of padding on each side give the halo room, since the radius-5 kernel spreads
  // coverage 5 pixels outward.
  const std::size_t pw = std::size_t{width} + 2 * glyph_padding;
  const std::size_t ph = std::size_t{height} + 2 * glyph_padding;
  std::vector<float> padded(pw * ph, 0.0f);
  // A coverage span shorter than width x height leaves the padded image blank. The tile is still
  // produced at full size, with zero coverage and zero halo.
  if (coverage.size() >= std::size_t{width} * height) {
    for (std::size_t y = 0; y < height; ++y)
      for (std::size_t x = 0; x < width; ++x)
        padded[(y + glyph_padding) * pw + x + glyph_padding] = coverage[y * width + x];
  }
  // A horizontal pass followed by a vertical pass with the same kernel gives the two-dimensional
  // Gaussian blur.
  const std::vector<float> rows = blur_pass(padded, static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph),
                                            halo_kernel, 5, halo_kernel_sum, true);
  const std::vector<float> halo = blur_pass(rows, static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph),
                                            halo_kernel, 5, halo_kernel_sum, false);
  std::vector<std::uint8_t> tile(pw * ph * 2);
  for (std::size_t i = 0; i < pw * ph; ++i) {
    // The coverage values came in as whole bytes, so they cast back exactly. The halo holds
    // fractions from the blur, so it is rounded and clamped instead.
    tile[2 * i] = static_cast<std::uint8_t>(padded[i]);
    tile[2 * i + 1] = static_cast<std::uint8_t>(std::clamp(std::round(halo[i]), 0.0f, 255.0f));
  }
  return tile;
}

}  // namespace portfolio
