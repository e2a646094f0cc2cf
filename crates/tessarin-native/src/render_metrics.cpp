/*
 * Turns a window size into RenderMetrics. from_physical divides the physical size by the scale
 * factor and passes the result to from_logical. from_logical caps the render scale, picks the root
 * size from the fluid rule, and rounds the pixel extents through pixel_extent.
 */
#include "render_metrics.hpp"

#include <cmath>

#include "runtime_settings.hpp"

namespace tessarin {

std::uint32_t pixel_extent(float logical, float scale) {
  const double value = std::round(static_cast<double>(logical) * static_cast<double>(scale));
  if (!(value > 0.0)) return 1;  // negative, zero and NaN
  // Values at or above the u32 maximum saturate instead of overflowing the cast. Ordinary sizes
  // pass straight through: 1440 * 2.0 gives 2880.
  if (value >= 4294967295.0) return 4294967295u;
  const auto pixels = static_cast<std::uint32_t>(value);
  return pixels == 0 ? 1 : pixels;
}

RenderMetrics RenderMetrics::from_logical(float width, float height, float scale,
                                          std::optional<float> cap,
                                          const std::optional<FluidRoot>& fluid) {
  RenderMetrics m;
  m.logical_width = width;
  m.logical_height = height;
  // A NaN cap is ignored. Otherwise the smaller value wins: scale 2.0 under a cap of 1.5 renders
  // at 1.5.
  m.render_scale = (cap && !std::isnan(*cap)) ? std::fmin(scale, *cap) : scale;
  if (fluid) {
    // For example, with breakpoint 768 a 1440 wide window uses divisor_above; with a divisor of
    // 144 the root is 1440 / 144 * 10 = 100.
    const float divisor = width <= fluid->breakpoint ? fluid->divisor_at_or_below : fluid->divisor_above;
    m.root_size = width / divisor * 10.0f;
  } else {
    m.root_size = 16.0f;
  }
  m.pixel_width = pixel_extent(width, m.render_scale);
  m.pixel_height = pixel_extent(height, m.render_scale);
  return m;
}

RenderMetrics RenderMetrics::from_physical(std::uint32_t width, std::uint32_t height,
                                           double scale_factor, std::optional<float> cap,
                                           const std::optional<FluidRoot>& fluid) {
  // A zero or negative scale factor counts as 1 so the division stays finite. A 2880x1800 window
  // at 2.0 becomes 1440x900 logical at scale 2.
  const auto s = static_cast<float>(scale_factor > 0.0 ? scale_factor : 1.0);
  return from_logical(static_cast<float>(width) / s, static_cast<float>(height) / s, s, cap, fluid);
}

}  // namespace tessarin
