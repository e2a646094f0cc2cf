// The textures whose size follows the render size (multisampled scene colour and depth, the
// resolved scene, the motion output and the two bloom chains) and the post-processing bind
// groups over them. Both are rebuilt together, and only when the integer render size changes.
//
// Main thread only; creation problems surface through the GPU layer's error report.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <tessarin/gpu.hpp>

#include "classes/composer_sizes.hpp"
#include "classes/scene_programs.hpp"

namespace tessarin {
struct GpuContext;
}

namespace portfolio {

struct RenderTarget {
  gpu::Texture texture;
  gpu::TextureView view;
  std::string_view label;
  gpu::TextureFormat format = gpu::TextureFormat::Rgba16Float;
  std::uint32_t height = 1;
  std::uint32_t sample_count = 1;
  gpu::TextureUsages usage;
  std::uint32_t width = 1;
};

std::vector<RenderTarget> make_bloom_chain(const gpu::Device& device, std::string_view label,
                                           std::uint32_t width, std::uint32_t height,
                                           gpu::TextureFormat format, std::uint32_t level_count);

struct RenderTargets {
  std::vector<RenderTarget> bloom_down;  // 6 levels from half size
  std::vector<RenderTarget> bloom_up;    // 5 levels, the sizes of the first five down levels
  RenderTarget depth;                    // "depth", 4 samples, Depth32Float
  RenderTarget scene_lens;               // "scene-lens": resolved scene, then the lens output
  RenderTarget samples;                  // "samples": multisampled scene colour
  RenderTarget motion;                   // "motion"
  std::uint32_t width = 1;
  std::uint32_t height = 1;

  static RenderTargets create(const gpu::Device& device, std::uint32_t width, std::uint32_t height);
};

// The six post passes, by the labels they report to the GPU timer.
struct PostPasses {
  FullscreenPass motion;
  FullscreenPass lens;
  FullscreenPass bloom_prefilter;
  FullscreenPass bloom_down;
  FullscreenPass bloom_up;
  FullscreenPass final;
};

struct Composer {
  std::vector<gpu::BindGroup> downsample;  // i writes bloom-down level i + 1 from level i
  gpu::BindGroup final;
  gpu::BindGroup lens;
  gpu::BindGroup motion;
  gpu::BindGroup prefilter;
  std::vector<gpu::BindGroup> upsample;    // i writes bloom-up level i

  static Composer create(const tessarin::GpuContext& gpu, const RenderTargets& targets,
                         const gpu::Buffer& post, const PostPasses& passes);
};

}  // namespace portfolio

namespace portfolio {

// The post-processing chain as the App holds it: the six passes, the "post" block, the shared
// fullscreen triangle, the targets at the current render size and the bind groups over them.
struct PostChain {
  PostPasses passes;
  gpu::Buffer post;      // "post", 208 bytes
  gpu::Buffer triangle;  // the post passes' "triangle"
  RenderTargets targets;
  Composer composer;
  Extent size;           // the current render size

  // With 1 x 1 targets; `final_format` is the frame target's format.
  static PostChain create(const tessarin::GpuContext& gpu, gpu::TextureFormat final_format);
  // Rebuilds the targets and the bind groups when the size (clamped to the device's largest
  // texture) differs from the current one; returns whether it did.
  bool set_render_size(const tessarin::GpuContext& gpu, Extent size);
  // "motion", "lens", "bloom-prefilter", five "bloom-down" and five "bloom-up".
  void record(gpu::CommandEncoder& encoder, tessarin::GpuTimer* timer) const;
};

// A render size no larger than the device allows on either side, and at least 1 x 1.
Extent clamp_render_size(Extent size, std::uint32_t max_dimension);

}  // namespace portfolio
