// Textures painted on the CPU at start-up: the wound-tape rings of the cassettes' tape packs.
//
// Main thread; pure computation, no failure.
#pragma once

#include <cstdint>
#include <vector>

#include "utils/math.hpp"

namespace portfolio {

// An RGBA8 image, rows from the top, 4 x width bytes per row.
struct PackRingTexture {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// 512 x 512 grey concentric rings over mid-grey, anti-aliased by distance from the centre.
// Continues `rng` right after the pile and advances it by two draws per ring.
PackRingTexture pack_ring_texture(Mulberry32& rng);

}  // namespace portfolio
