// Sizes of the render-size-dependent targets: the bloom chains start at half the render size
// and halve per level. Pure functions, shared by the composer and its tests.
#pragma once

#include <cmath>
#include <cstdint>

#include "utils/math.hpp"

namespace portfolio {

struct Extent {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  bool operator==(const Extent&) const = default;
};

inline constexpr std::uint32_t bloom_down_levels = 6;
inline constexpr std::uint32_t bloom_up_levels = 5;

// Level 0 is round(W / 2) x round(H / 2) (f32, halves away from zero); level i halves that in
// f64; every dimension of 0 or 1 becomes 1.
inline Extent bloom_level_size(std::uint32_t width, std::uint32_t height, std::uint32_t level) {
  const auto dimension = [level](std::uint32_t full) {
    const float half = std::round(static_cast<float>(full) * 0.5f);
    const double scaled = std::round(static_cast<double>(half) * std::ldexp(1.0, -static_cast<int>(level)));
    const auto value = saturate_cast<std::uint32_t>(scaled);
    return value <= 1 ? std::uint32_t{1} : value;
  };
  return {dimension(width), dimension(height)};
}

// The render size for a logical size and a scale: nearest integer with halves away from zero,
// negative and NaN to 0, saturated to u32, then at least 1.
inline Extent render_size_for(float logical_width, float logical_height, float scale) {
  const auto dimension = [scale](float logical) {
    const float scaled = std::round(logical * scale);
    const auto value = saturate_cast<std::uint32_t>(static_cast<double>(scaled));
    return value < 1 ? std::uint32_t{1} : value;
  };
  return {dimension(logical_width), dimension(logical_height)};
}

}  // namespace portfolio
