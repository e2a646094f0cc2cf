/*
 * Computes the first window's rectangle: a size that fits is kept, a larger one shrinks by one
 * factor for both sides, and the result is centred in the area; an area without room or a side
 * under 1 keeps the area's origin.
 */
#include "window_fit.hpp"

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

// Rounded to the nearest integer, NaN and negative values 1, at most `most`.
std::int32_t side(double value, std::int32_t most) {
  // The negated test also catches NaN, which fails every comparison.
  if (!(value >= 1.0)) return 1;
  return static_cast<std::int32_t>(std::min(std::round(value), static_cast<double>(most)));
}

}  // namespace

WindowArea fit_window(std::array<float, 2> size, const WindowArea& usable) {
  constexpr std::int32_t kLargest = 1 << 16;
  const double w = size[0];
  const double h = size[1];
  if (usable.width <= 0 || usable.height <= 0 || !(w >= 1.0) || !(h >= 1.0)) {
    return {usable.x, usable.y, side(w, kLargest), side(h, kLargest)};
  }
  // Scale never exceeds 1, so a window is never enlarged; 1920x1080 in 1280x800 gives min(1,
  // 0.667, 0.741), so 1280x720 at y offset 40.
  const double scale = std::min({1.0, usable.width / w, usable.height / h});
  const std::int32_t fw = std::min(side(w * scale, kLargest), usable.width);
  const std::int32_t fh = std::min(side(h * scale, kLargest), usable.height);
  return {usable.x + (usable.width - fw) / 2, usable.y + (usable.height - fh) / 2, fw, fh};
}

}  // namespace tessarin
