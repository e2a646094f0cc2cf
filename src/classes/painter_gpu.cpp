// The painter's pipeline and bind group.
#include "classes/painter_gpu.hpp"

#include "classes/scene_programs.hpp"

namespace portfolio {

// Builds the "painter" program's pipeline for a target of `format`; `gpu.unchecked_shaders` is
// handed to `make_shader_module` as a bool.
gpu::RenderPipeline make_painter_pipeline(const tessarin::GpuContext& gpu, gpu::TextureFormat format) {
  const gpu::ShaderModule module = make_shader_module(gpu.device, painter_program, gpu.unchecked_shaders != 0);
  // Byte offsets 0, 8, 16, 24, 40, 56, 72 and 88 are the fields of `PainterInstance` in
  // declaration order, at locations 0-7, so reordering or resizing a field there means editing
  // this table too.
  static constexpr gpu::VertexAttribute attributes[] = {
      {gpu::VertexFormat::Float32x2, 0, 0},  {gpu::VertexFormat::Float32x2, 8, 1},
      {gpu::VertexFormat::Float32x2, 16, 2}, {gpu::VertexFormat::Float32x4, 24, 3},
      {gpu::VertexFormat::Float32x4, 40, 4}, {gpu::VertexFormat::Float32x4, 56, 5},
      {gpu::VertexFormat::Float32x4, 72, 6}, {gpu::VertexFormat::Uint32x2, 88, 7},
  };
  // Stride 96 is the size the header asserts for `PainterInstance`, and Instance stepping gives
  // every vertex of a strip the same record.
  const gpu::VertexBufferLayout buffer{.array_stride = 96, .step_mode = gpu::VertexStepMode::Instance,
                                       .attributes = attributes};
  // Source One and destination OneMinusSrcAlpha is premultiplied "over": an output of (0.5, 0.5,
  // 0.5, 0.5) on a white target gives 0.5 + 1 × 0.5 = 1.0 per channel.
  const gpu::BlendComponent over{.operation = gpu::BlendOperation::Add,
                                 .src_factor = gpu::BlendFactor::One,
                                 .dst_factor = gpu::BlendFactor::OneMinusSrcAlpha};
  // The same component serves colour and alpha, so the target's alpha accumulates the same way.
  const gpu::ColorTargetState target{.format = format, .blend = gpu::BlendState{over, over}};
  return gpu.device.create_render_pipeline({
      .label = "painter",
      .vertex = {.module = module, .entry_point = "vertex", .buffers = {&buffer, 1}},
      .primitive = {.topology = gpu::PrimitiveTopology::TriangleStrip, .cull_mode = gpu::CullMode::None},
      .multisample = {.count = 1},
      .fragment = gpu::FragmentState{.module = module, .entry_point = "fragment", .targets = {&target, 1}},
  });
}

gpu::BindGroup make_painter_bind_group(const tessarin::GpuContext& gpu, const gpu::RenderPipeline& pipeline,
                                       const gpu::Buffer& screen, const PainterTextures& textures) {
  // Each resource is bound by the name the painter program declares, not by a slot number.
  const NamedResource resources[] = {
      NamedResource::of("screen", screen),
      NamedResource::of("glyph_atlas", textures.glyphs),
      NamedResource::of("stills", textures.stills),
      NamedResource::of("pixels", textures.pixels),
      NamedResource::of("video_luma", textures.video_luma),
      NamedResource::of("video_chroma", textures.video_chroma),
      NamedResource::of("smooth_sampler", gpu.linear),
      NamedResource::of("nearest_sampler", gpu.nearest),
  };
  // The layout of group 0 comes from the pipeline itself, so the bind group fits only pipelines
  // built from `painter_program`.
  return make_bind_group(gpu.device, painter_program, pipeline.get_bind_group_layout(0), 0, resources);
}

}  // namespace portfolio
