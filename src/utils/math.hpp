// Small numeric helpers shared by the scene content: the seeded generator behind the pile, the
// pack rings and the label art, and saturating conversions.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace portfolio {

// mulberry32: a 32-bit state, one draw per call, uniform in [0, 1). Seeded 9017 for the scene so
// that the pile, the pack texture and the label atlases come out the same on every run.
struct Mulberry32 {
  std::uint32_t state = 9017;

  std::uint32_t next_u32() {
    state += 0x6D2B79F5u;
    std::uint32_t t = state;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return t ^ (t >> 14);
  }
  // The draw divided by 2^32, as a double.
  double next() { return static_cast<double>(next_u32()) / 4294967296.0; }
};

inline constexpr std::uint32_t scene_seed = 9017;

// Float to integer that saturates at the type's range and maps NaN to 0.
template <typename Int>
Int saturate_cast(double value) {
  if (std::isnan(value)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (value <= lo) return std::numeric_limits<Int>::min();
  if (value >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

}  // namespace portfolio
