/*
 * Builds the chain by box-filtering the last level into a new one until it reaches 1 x 1,
 * returning the levels from full size downward.
 */
#include "classes/scene_mips.hpp"

#include <algorithm>

namespace portfolio {

std::vector<MipLevel> build_mip_chain(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                      std::uint32_t height) {
  std::vector<MipLevel> levels;
  // The expected size is multiplied in 64 bits so a large width and height cannot wrap around.
  if (width == 0 || height == 0 ||
      pixels.size() != static_cast<std::uint64_t>(width) * height * 4u) {
    return levels;
  }
  levels.push_back({width, height, pixels});
  while (levels.back().width > 1 || levels.back().height > 1) {
    const MipLevel& src = levels.back();
    // Odd sizes round down: a 3 x 2 level becomes 1 x 1, and its single block reads columns 0 and
    // 1, so column 2 does not contribute.
    MipLevel next{std::max(src.width / 2, 1u), std::max(src.height / 2, 1u), {}};
    next.pixels.resize(static_cast<std::size_t>(next.width) * next.height * 4u);
    const auto at = [&src](std::uint32_t x, std::uint32_t y, std::uint32_t c) -> std::uint32_t {
      // Clamping only takes effect when a side is 1, where the block's second column or row
      // repeats the first.
      x = std::min(x, src.width - 1);
      y = std::min(y, src.height - 1);
      return src.pixels[(static_cast<std::size_t>(y) * src.width + x) * 4u + c];
    };
    for (std::uint32_t y = 0; y < next.height; ++y) {
      for (std::uint32_t x = 0; x < next.width; ++x) {
        for (std::uint32_t c = 0; c < 4; ++c) {
          const std::uint32_t sum = at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) +
                                    at(2 * x, 2 * y + 1, c) + at(2 * x + 1, 2 * y + 1, c);
          next.pixels[(static_cast<std::size_t>(y) * next.width + x) * 4u + c] =
              static_cast<std::uint8_t>((sum + 2u) >> 2);
        }
      }
    }
    // src refers into levels, so it must not be used after this push_back, which can reallocate.
    levels.push_back(std::move(next));
  }
  return levels;
}

}  // namespace portfolio
