// The application's thirteen GPU programs (Vulkan GLSL compiled to SPIR-V at build time) with
// their binding tables, bind groups built from resources offered by name, and the fullscreen
// pass that the environment prefilter and every post-processing pass draw with.
//
// Main thread only. Nothing here reports errors: compilation, pipeline and bind-group problems
// surface through the GPU layer's uncaptured-error report and the program goes on.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <tessarin/gpu.hpp>

namespace tessarin {
class GpuTimer;
}

namespace portfolio {

namespace gpu = tessarin::gpu;

// The programs, by label.
extern const gpu::ShaderSource painter_program;
extern const gpu::ShaderSource environment_program;
extern const gpu::ShaderSource scene_pack_program;
extern const gpu::ShaderSource scene_glint_program;
extern const gpu::ShaderSource scene_label_program;
extern const gpu::ShaderSource scene_shell_program;
extern const gpu::ShaderSource scene_standard_program;
extern const gpu::ShaderSource bloom_prefilter_program;
extern const gpu::ShaderSource bloom_downsample_program;
extern const gpu::ShaderSource bloom_upsample_program;
extern const gpu::ShaderSource lens_program;
extern const gpu::ShaderSource final_program;
extern const gpu::ShaderSource motion_program;

// All thirteen, in the order above.
std::span<const gpu::ShaderSource* const> all_programs();
// The program with that label, or null.
const gpu::ShaderSource* find_program(std::string_view label);

// A resource offered to bind-group building under the variable name it is meant for.
struct NamedResource {
  enum Kind : std::uint8_t { Buffer = 0, Sampler = 2, TextureView = 4 };
  std::string_view name;
  Kind kind = Buffer;
  gpu::Buffer buffer;
  gpu::Sampler sampler;
  gpu::TextureView view;
  std::uint64_t offset = 0;
  std::uint64_t size = gpu::kWholeSize;

  static NamedResource of(std::string_view name, gpu::Buffer buffer) {
    return {.name = name, .kind = Buffer, .buffer = std::move(buffer)};
  }
  static NamedResource of(std::string_view name, gpu::Sampler sampler) {
    return {.name = name, .kind = Sampler, .sampler = std::move(sampler)};
  }
  static NamedResource of(std::string_view name, gpu::TextureView view) {
    return {.name = name, .kind = TextureView, .view = std::move(view)};
  }
};

// The entries a bind group of `group` gets: each offered resource, in the offered order, whose
// name the shader declares in that group (exact bytes); the others are dropped silently.
std::vector<gpu::BindGroupEntry> select_bind_group_entries(const gpu::ShaderSource& shader,
                                                           std::uint32_t group,
                                                           std::span<const NamedResource> resources);

gpu::BindGroup make_bind_group(const gpu::Device& device, const gpu::ShaderSource& shader,
                               const gpu::BindGroupLayout& layout, std::uint32_t group,
                               std::span<const NamedResource> resources);

// A module with the GPU layer's run-time checks on unless the unchecked-shaders flag is set.
gpu::ShaderModule make_shader_module(const gpu::Device& device, const gpu::ShaderSource& shader,
                                     bool unchecked_shaders);

// One vertex of the shared fullscreen triangle.
struct ScreenVertex {
  float position[3];
  float uv[2];
};
static_assert(sizeof(ScreenVertex) == 20);

// The "triangle" buffer: covers the viewport, uv upward (0 at the bottom edge).
gpu::Buffer make_fullscreen_triangle(const gpu::Device& device);

// A labelled fullscreen-triangle pipeline; the label is also its pass name for the GPU timer and
// must outlive the pass (a string literal).
struct FullscreenPass {
  std::string_view label;
  gpu::RenderPipeline pipeline;
  const gpu::ShaderSource* shader = nullptr;

  static FullscreenPass create(const gpu::Device& device, bool unchecked_shaders,
                               const gpu::ShaderSource& shader, gpu::TextureFormat format,
                               std::string_view label);
  // Records one complete pass: clear to opaque black, draw the triangle.
  void draw(gpu::CommandEncoder& encoder, const gpu::TextureView& target,
            const gpu::BindGroup& bind_group, const gpu::Buffer& triangle,
            tessarin::GpuTimer* timer) const;
};

}  // namespace portfolio
