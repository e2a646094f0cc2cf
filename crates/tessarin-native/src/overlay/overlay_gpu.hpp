// The overlay's GPU objects, private to the overlay module.
#pragma once

#include <array>
#include <optional>

#include "overlay/overlay.hpp"

namespace tessarin {

struct Overlay::Gpu {
  gpu::TextureFormat surface_format = gpu::TextureFormat::Bgra8Unorm;
  gpu::BindGroupLayout globals_layout;
  gpu::BindGroupLayout picture_layout;
  gpu::BindGroupLayout backdrop_layout;
  gpu::RenderPipeline normal;
  gpu::RenderPipeline exclusion;
  gpu::RenderPipeline difference;
  gpu::Sampler sampler;
  gpu::Buffer uniforms;
  std::array<float, 4> last_uniforms{};
  gpu::Buffer instances;
  gpu::Texture blank;
  gpu::BindGroup blank_group;
  gpu::BindGroup globals;
  std::optional<gpu::BindGroup> backdrop_group;  // nothing supplies one: Difference falls back
};

}  // namespace tessarin
