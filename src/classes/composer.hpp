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
