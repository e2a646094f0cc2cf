/*
 * Tests pack_ring_texture, which draws a 512 × 512 RGBA texture of grey rings from the generator,
 * here continuing the stream left after a 24-box pile. The test checks the size, the mid-grey
 * corners, that every pixel is grey and opaque, the ring value range, the draw count and
 * determinism, and it pins the exact bytes with a hash.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "utils/pile.hpp"
#include "utils/textures.hpp"

namespace portfolio {
namespace {

// A 64-bit FNV-1a hash over every byte.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

std::uint64_t draws_between(std::uint32_t from, std::uint32_t to) {
  Mulberry32 rng{from};
  std::uint64_t n = 0;
  while (rng.state != to && n < 100000) {
    rng.next_u32();
    ++n;
  }
  return n;
}

TEST(PackRingTexture, GreyRingsOverMidGrey) {
  Mulberry32 rng{scene_seed};
  build_pile(rng, 24);
  const std::uint32_t start = rng.state;
  const PackRingTexture texture = pack_ring_texture(rng);
  ASSERT_EQ(texture.width, 512u);
  ASSERT_EQ(texture.height, 512u);
  ASSERT_EQ(texture.pixels.size(), 1048576u);

  // Pixels are stored row-major, four bytes each.
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) { return &texture.pixels[(std::size_t{y} * 512 + x) * 4]; };
  for (const auto& [x, y] : {std::pair{0u, 0u}, {511u, 0u}, {0u, 511u}, {511u, 511u}}) {
    const std::uint8_t* p = pixel(x, y);
    EXPECT_EQ(p[0], 128);
    EXPECT_EQ(p[1], 128);
    EXPECT_EQ(p[2], 128);
    EXPECT_EQ(p[3], 255);
  }
  for (std::size_t i = 0; i < texture.pixels.size(); i += 4) {
    ASSERT_EQ(texture.pixels[i], texture.pixels[i + 1]);
    ASSERT_EQ(texture.pixels[i], texture.pixels[i + 2]);
    ASSERT_EQ(texture.pixels[i + 3], 255);
  }
  // Inside the outermost ring every value comes from ring greys, 70 to 190.
  for (std::uint32_t x = 16; x < 496; x += 7) {
    const std::uint8_t v = pixel(x, 256)[0];
    EXPECT_TRUE(v >= 70 && v <= 190) << x;
  }

  // Two draws per ring, rings between 0.6 and 2.2 pixels apart.
  const std::uint64_t draws = draws_between(start, rng.state);
  EXPECT_EQ(draws % 2, 0u);
  // At two draws per ring and a radius of 256 pixels, spacing between 0.6 and 2.2 allows about 116
  // to 427 rings; the pinned 360 draws give 180.
  EXPECT_GE(draws / 2, 256u / 2.2);
  EXPECT_LE(draws / 2, 256u / 0.6 + 1);

  Mulberry32 again{scene_seed};
  build_pile(again, 24);
  const PackRingTexture second = pack_ring_texture(again);
  // The same seed and the same preceding pile must give identical pixels and the same final
  // generator state.
  EXPECT_EQ(second.pixels, texture.pixels);
  EXPECT_EQ(again.state, rng.state);
  // Pinned against an independent reimplementation in single precision.
  EXPECT_EQ(fnv1a(texture.pixels), 5714012915301649893ull);
  EXPECT_EQ(draws, 360u);
}

}  // namespace
}  // namespace portfolio
