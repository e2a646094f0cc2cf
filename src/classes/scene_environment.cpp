/*
 * Prefilters the studio lighting into the "environment" cube once. It creates a 256 x 256 texture
 * with six layers and six mip levels, then builds the environment program's fullscreen pass for
 * Rgba16Float. It then renders every face of every level as its own pass into a view of one face
 * and one level, each pass with its own uniform block naming that face and level. All 36 passes
 * are recorded into one encoder, which is submitted once without waiting, and the returned cube
 * view spans all levels.
 */
#include "classes/scene_environment.hpp"

#include <vector>

#include "classes/scene_environment_prefilter.hpp"
#include "classes/scene_programs.hpp"
#include "gpu/gpu_context.hpp"

namespace portfolio {

EnvironmentCube prefilter_environment(const tessarin::GpuContext& gpu) {
  EnvironmentCube cube;
  cube.texture = gpu.device.create_texture({
      .label = "environment",
      .size = {environment_size, environment_size, 6},
      .mip_level_count = environment_levels,
      .format = gpu::TextureFormat::Rgba16Float,
      .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment,
  });
  cube.view = cube.texture.create_view({.dimension = gpu::TextureViewDimension::Cube});
  const FullscreenPass pass = FullscreenPass::create(gpu.device, gpu.unchecked_shaders != 0, environment_program,
                                                     gpu::TextureFormat::Rgba16Float, "environment");
  const gpu::Buffer triangle = make_fullscreen_triangle(gpu.device);
  // Bind groups must be built against the pipeline's own group-0 layout, which make_bind_group
  // fills with the program's "uniforms" binding.
  const gpu::BindGroupLayout layout = pass.pipeline.get_bind_group_layout(0);

  gpu::Queue queue = gpu.queue;
  gpu::CommandEncoder encoder = gpu.device.create_command_encoder({.label = "environment"});
  // The per-pass buffers, bind groups and views are held until the encoder is submitted; from
  // then on the layer keeps them alive while the GPU still reads them.
  std::vector<gpu::Buffer> blocks;
  std::vector<gpu::BindGroup> groups;
  std::vector<gpu::TextureView> views;
  // One slot per pass: 6 levels times 6 faces.
  blocks.reserve(environment_levels * 6);
  groups.reserve(environment_levels * 6);
  views.reserve(environment_levels * 6);
  for (std::uint32_t level = 0; level < environment_levels; ++level) {
    for (std::uint32_t face = 0; face < 6; ++face) {
      gpu::Buffer block = gpu.device.create_buffer(
          {.label = "prefilter", .size = sizeof(EnvironmentUniforms),
           .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
      const EnvironmentUniforms uniforms = make_environment_uniforms(face, level);
      queue.write_buffer(block, 0, &uniforms, sizeof uniforms);
      const NamedResource resources[] = {NamedResource::of("uniforms", block)};
      const gpu::BindGroup group = make_bind_group(gpu.device, environment_program, layout, 0, resources);
      // Each pass renders into a single face of a single mip level; for example level 3, face 2 is
      // the +Y face at 256 >> 3 = 32 texels square.
      const gpu::TextureView target = cube.texture.create_view({
          .dimension = gpu::TextureViewDimension::D2,
          .base_mip_level = level,
          .mip_level_count = 1,
          .base_array_layer = face,
          .array_layer_count = 1,
      });
      // No timer is passed; the pass clears its face to opaque black and then draws the triangle
      // once.
      pass.draw(encoder, target, group, triangle, nullptr);
      blocks.push_back(std::move(block));
      groups.push_back(group);
      views.push_back(target);
    }
  }
  queue.submit(encoder.finish());
  return cube;
}

}  // namespace portfolio
