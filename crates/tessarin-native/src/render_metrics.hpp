// The sizes a frame renders at: logical size, render scale (the scale factor under the configured
// cap), pixel size and the app's layout unit. A plain value, copied freely; nothing fails.
#pragma once

#include <cstdint>
#include <optional>

namespace tessarin {

struct FluidRoot;

struct RenderMetrics {
  float logical_width = 1440.0f;
  float logical_height = 900.0f;
  std::uint32_t pixel_width = 1440;   // at least 1
  std::uint32_t pixel_height = 900;   // at least 1
  float render_scale = 1.0f;
  float root_size = 16.0f;            // logical pixels

  bool operator==(const RenderMetrics&) const = default;

  // From a window's inner size in physical pixels and its scale factor.
  static RenderMetrics from_physical(std::uint32_t width, std::uint32_t height, double scale_factor,
                                     std::optional<float> cap, const std::optional<FluidRoot>& fluid);
  // From a logical size and a render scale (the offscreen run).
  static RenderMetrics from_logical(float width, float height, float scale, std::optional<float> cap,
                                    const std::optional<FluidRoot>& fluid);
};

// Nearest integer of logical * scale with halves away from zero, negative and NaN to 0,
// saturated to u32, then at least 1.
std::uint32_t pixel_extent(float logical, float scale);

}  // namespace tessarin
