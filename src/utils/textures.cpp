#include "utils/textures.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace portfolio {
namespace {

constexpr std::uint32_t pack_size = 512;
constexpr float pack_centre = 256.0f;

struct Ring {
  float radius;  // pixels, strictly decreasing along the list
  float grey;
};

std::uint8_t to_byte(float v) {
  // Halves away from zero, clamped; NaN cannot occur here but would give 0.
  return static_cast<std::uint8_t>(std::clamp(saturate_cast<int>(std::round(v)), 0, 255));
}

}  // namespace

PackRingTexture pack_ring_texture(Mulberry32& rng) {
  std::vector<Ring> rings;
  for (float radius = pack_centre; radius > 0.0f;) {
    const double r1 = rng.next();
    rings.push_back({radius, static_cast<float>(to_byte(static_cast<float>(70.0 + 120.0 * r1)))});
    const double r2 = rng.next();
    radius -= static_cast<float>(static_cast<double>(0.6f) + static_cast<double>(1.6f) * r2);
  }

  PackRingTexture texture;
  texture.width = pack_size;
  texture.height = pack_size;
  texture.pixels.resize(std::size_t{pack_size} * pack_size * 4);
  std::uint8_t* out = texture.pixels.data();
  for (std::uint32_t y = 0; y < pack_size; ++y) {
    for (std::uint32_t x = 0; x < pack_size; ++x) {
      const float c = std::hypot(static_cast<float>(x) + 0.5f - pack_centre,
                                 static_cast<float>(y) + 0.5f - pack_centre);
      // Rings wholly covering this pixel: the innermost of them is the base colour.
      const auto first_partial = std::partition_point(
          rings.begin(), rings.end(), [&](const Ring& ring) { return ring.radius >= c + 0.5f; });
      float d = first_partial == rings.begin() ? 128.0f : std::prev(first_partial)->grey;
      // Discs reaching into the pixel blend in by their coverage, outermost first.
      for (auto ring = first_partial; ring != rings.end() && ring->radius > c - 0.5f; ++ring) {
        d += (ring->grey - d) * (ring->radius - c + 0.5f);
      }
      const std::uint8_t v = to_byte(d);
      out[0] = v;
      out[1] = v;
      out[2] = v;
      out[3] = 255;
      out += 4;
    }
  }
  return texture;
}

}  // namespace portfolio
