// A full RGBA8 mip chain computed on the CPU: each level halves width and height (never below
// 1) down to 1 x 1; a texel is the rounded mean (a + b + c + d + 2) >> 2 of its 2 x 2 block, the
// block's second column and row clamped to the level's last ones.
#pragma once

#include <cstdint>
#include <vector>

namespace portfolio {

struct MipLevel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // 4 x width bytes per row
};

// Level 0 is a copy of `pixels`; empty when the first level is missing or its size is wrong.
std::vector<MipLevel> build_mip_chain(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                      std::uint32_t height);

}  // namespace portfolio
