/*
 * Declares every GPU program as a constant binding table plus SPIR-V entry points, and turns
 * resources offered by variable name into bind-group entries. Field tables give each uniform
 * member's name, offset and size, and the binding tables attach them to uniform-buffer bindings
 * next to textures and samplers. The ShaderSource constants pair a table with entry points and a
 * label, and all_programs and find_program expose them. FullscreenPass builds a pipeline over the
 * shared triangle buffer and records one clear-and-draw pass into the caller's encoder.
 */
#include "classes/scene_programs.hpp"

#include <array>

#include "gpu/gpu_timer.hpp"
#include "shaders/bloom_downsample.frag.hpp"
#include "shaders/bloom_prefilter.frag.hpp"
#include "shaders/bloom_upsample.frag.hpp"
#include "shaders/environment.frag.hpp"
#include "shaders/final.frag.hpp"
#include "shaders/fullscreen.vert.hpp"
#include "shaders/lens.frag.hpp"
#include "shaders/motion.frag.hpp"
#include "shaders/painter.frag.hpp"
#include "shaders/painter.vert.hpp"
#include "shaders/scene.vert.hpp"
#include "shaders/scene_glint.frag.hpp"
#include "shaders/scene_label.frag.hpp"
#include "shaders/scene_pack.frag.hpp"
#include "shaders/scene_shell.frag.hpp"
#include "shaders/scene_standard.frag.hpp"

namespace portfolio {

namespace {

using gpu::BindingType;
using gpu::ShaderBinding;
using gpu::ShaderEntryPoint;
using gpu::ShaderStage;
using gpu::TextureSampleType;
using gpu::TextureViewDimension;
using gpu::UniformField;

// [SECTION] Uniform blocks

constexpr UniformField screen_fields[] = {{"size", 0, 16}};
// The 320 bytes of panels are five 64-byte EnvironmentPanel records; destination ends at 336, the
// block size declared below and the size of EnvironmentUniforms.
constexpr UniformField environment_fields[] = {{"panels", 0, 320}, {"destination", 320, 16}};
constexpr UniformField material_fields[] = {{"color", 0, 16}, {"surface", 16, 16}};
// Each entry is a name, a byte offset and a size; the last one, edgeColor, ends at 336 + 16 = 352,
// the size given to every scene "uniforms" block.
constexpr UniformField scene_fields[] = {
    {"viewProjection", 0, 64}, {"tower", 64, 64},        {"camera", 128, 16},
    {"key", 144, 16},          {"rim", 160, 16},         {"rimFill", 176, 16},
    {"keyColor", 192, 16},     {"rimColor", 208, 16},    {"rimFillColor", 224, 16},
    {"core", 240, 48},         {"coreColor", 288, 16},   {"environment", 304, 16},
    {"shell", 320, 16},        {"edgeColor", 336, 16},
};
// bloom ends at 192 + 16 = 208, the size given to each post-processing "uniforms" block.
constexpr UniformField post_fields[] = {
    {"projectionInverse", 0, 64}, {"reprojection", 64, 64}, {"resolution", 128, 16},
    {"lens", 144, 16},            {"grade", 160, 16},       {"finish", 176, 16},
    {"bloom", 192, 16},
};

// Designated initializers must follow the member order of gpu::ShaderBinding, which is why binding
// comes before group here even though the parameters list group first.
constexpr ShaderBinding block(std::span<const UniformField> fields, std::string_view name,
                              std::uint32_t group, std::uint32_t binding, std::uint64_t size) {
  return {.fields = fields, .name = name, .binding = binding, .group = group, .size = size,
          .type = BindingType::UniformBuffer};
}
constexpr ShaderBinding sampler(std::string_view name, std::uint32_t group, std::uint32_t binding) {
  return {.name = name, .binding = binding, .group = group, .type = BindingType::FilteringSampler};
}
constexpr ShaderBinding texture(std::string_view name, std::uint32_t group, std::uint32_t binding,
                                TextureViewDimension dimension = TextureViewDimension::D2) {
  return {.name = name, .binding = binding, .group = group, .type = BindingType::Texture,
          .view_dimension = dimension};
}

// [SECTION] Binding tables, in the order the programs declare them

constexpr ShaderBinding painter_bindings[] = {
    block(screen_fields, "screen", 0, 0, 16),
    texture("glyph_atlas", 0, 1),
    texture("stills", 0, 2, TextureViewDimension::D2Array),
    texture("pixels", 0, 3, TextureViewDimension::D2Array),
    texture("video_luma", 0, 4),
    texture("video_chroma", 0, 5),
    sampler("smooth_sampler", 0, 6),
    sampler("nearest_sampler", 0, 7),
};
constexpr ShaderBinding environment_bindings[] = {block(environment_fields, "uniforms", 0, 0, 336)};
constexpr ShaderBinding scene_pack_bindings[] = {
    block(scene_fields, "uniforms", 0, 0, 352), block(material_fields, "material", 1, 0, 32),
    texture("tEnvironment", 0, 1, TextureViewDimension::Cube), sampler("linearSampler", 0, 2),
    texture("tPack", 1, 1),
};
// The glint program declares no environment texture or sampler, so if those names are offered for
// group 0, select_bind_group_entries drops them and the group holds only "uniforms".
constexpr ShaderBinding scene_glint_bindings[] = {
    block(scene_fields, "uniforms", 0, 0, 352), block(material_fields, "material", 1, 0, 32),
};
constexpr ShaderBinding scene_label_bindings[] = {
    block(scene_fields, "uniforms", 0, 0, 352), block(material_fields, "material", 1, 0, 32),
    texture("tEnvironment", 0, 1, TextureViewDimension::Cube), sampler("linearSampler", 0, 2),
    texture("tLabels", 1, 1),
};
// Shared by the shell and standard programs, which therefore accept the same resources in groups 0
// and 1.
constexpr ShaderBinding scene_lit_bindings[] = {
    block(scene_fields, "uniforms", 0, 0, 352), block(material_fields, "material", 1, 0, 32),
    texture("tEnvironment", 0, 1, TextureViewDimension::Cube), sampler("linearSampler", 0, 2),
};
constexpr ShaderBinding source_bindings[] = {
    block(post_fields, "uniforms", 0, 0, 208), sampler("linearSampler", 0, 1), texture("tSource", 0, 2),
};
// This table has no uniform block, so its bindings start at 1.
constexpr ShaderBinding downsample_bindings[] = {sampler("linearSampler", 0, 1), texture("tSource", 0, 2)};
constexpr ShaderBinding second_bindings[] = {
    block(post_fields, "uniforms", 0, 0, 208), sampler("linearSampler", 0, 1), texture("tSource", 0, 2),
    texture("tSecond", 0, 3),
};
// tDepth is declared as a multisampled depth texture, the only such binding in these tables.
constexpr ShaderBinding motion_bindings[] = {
    block(post_fields, "uniforms", 0, 0, 208), sampler("linearSampler", 0, 1), texture("tSource", 0, 2),
    {.name = "tDepth", .binding = 3, .group = 0, .type = BindingType::Texture,
     .sample_type = TextureSampleType::Depth, .multisampled = true},
};

// [SECTION] Entry points

constexpr ShaderEntryPoint stages(std::string_view name, ShaderStage stage, std::span<const std::uint32_t> spirv) {
  return {.name = name, .stage = stage, .spirv = spirv};
}
constexpr ShaderEntryPoint painter_entries[] = {stages("vertex", ShaderStage::Vertex, shaders::painter_vert),
                                                stages("fragment", ShaderStage::Fragment, shaders::painter_frag)};
// FullscreenPass::create looks up the entry points "vs" and "fs", so every program built into a
// fullscreen pass must use these names.
#define FULLSCREEN_ENTRIES(name, fragment)                                 \
  constexpr ShaderEntryPoint name[] = {                                    \
      stages("vs", ShaderStage::Vertex, shaders::fullscreen_vert),         \
      stages("fs", ShaderStage::Fragment, shaders::fragment)}
#define SCENE_ENTRIES(name, fragment)                                      \
  constexpr ShaderEntryPoint name[] = {                                    \
      stages("vs", ShaderStage::Vertex, shaders::scene_vert),              \
      stages("fs", ShaderStage::Fragment, shaders::fragment)}
FULLSCREEN_ENTRIES(environment_entries, environment_frag);
FULLSCREEN_ENTRIES(prefilter_entries, bloom_prefilter_frag);
FULLSCREEN_ENTRIES(downsample_entries, bloom_downsample_frag);
FULLSCREEN_ENTRIES(upsample_entries, bloom_upsample_frag);
FULLSCREEN_ENTRIES(lens_entries, lens_frag);
FULLSCREEN_ENTRIES(final_entries, final_frag);
FULLSCREEN_ENTRIES(motion_entries, motion_frag);
SCENE_ENTRIES(pack_entries, scene_pack_frag);
SCENE_ENTRIES(glint_entries, scene_glint_frag);
SCENE_ENTRIES(label_entries, scene_label_frag);
SCENE_ENTRIES(shell_entries, scene_shell_frag);
SCENE_ENTRIES(standard_entries, scene_standard_frag);
#undef FULLSCREEN_ENTRIES
#undef SCENE_ENTRIES

}  // namespace

// Each label is what find_program matches and what shader modules and bind groups are labelled
// with; the scene labels must equal the program strings in the material kind table for a lookup to
// succeed.
const gpu::ShaderSource painter_program{painter_bindings, painter_entries, "painter"};
const gpu::ShaderSource environment_program{environment_bindings, environment_entries, "environment"};
const gpu::ShaderSource scene_pack_program{scene_pack_bindings, pack_entries, "scene-pack"};
const gpu::ShaderSource scene_glint_program{scene_glint_bindings, glint_entries, "scene-glint"};
const gpu::ShaderSource scene_label_program{scene_label_bindings, label_entries, "scene-label"};
const gpu::ShaderSource scene_shell_program{scene_lit_bindings, shell_entries, "scene-shell"};
const gpu::ShaderSource scene_standard_program{scene_lit_bindings, standard_entries, "scene-standard"};
const gpu::ShaderSource bloom_prefilter_program{source_bindings, prefilter_entries, "bloom-prefilter"};
const gpu::ShaderSource bloom_downsample_program{downsample_bindings, downsample_entries, "bloom-downsample"};
const gpu::ShaderSource bloom_upsample_program{second_bindings, upsample_entries, "bloom-upsample"};
const gpu::ShaderSource lens_program{source_bindings, lens_entries, "lens"};
const gpu::ShaderSource final_program{second_bindings, final_entries, "final"};
const gpu::ShaderSource motion_program{motion_bindings, motion_entries, "motion"};

// The array is built on the first call, and its order matches the declarations in the header.
std::span<const gpu::ShaderSource* const> all_programs() {
  static const std::array<const gpu::ShaderSource*, 13> programs{
      &painter_program,        &environment_program,     &scene_pack_program,
      &scene_glint_program,    &scene_label_program,     &scene_shell_program,
      &scene_standard_program, &bloom_prefilter_program, &bloom_downsample_program,
      &bloom_upsample_program, &lens_program,            &final_program,
      &motion_program,
  };
  return programs;
}

// A linear scan that compares labels byte for byte; the first match wins, and an unknown label
// gives null.
const gpu::ShaderSource* find_program(std::string_view label) {
  for (const gpu::ShaderSource* program : all_programs()) {
    if (program->label == label) return program;
  }
  return nullptr;
}

std::vector<gpu::BindGroupEntry> select_bind_group_entries(const gpu::ShaderSource& shader,
                                                           std::uint32_t group,
                                                           std::span<const NamedResource> resources) {
  std::vector<gpu::BindGroupEntry> entries;
  entries.reserve(resources.size());
  // For each offered resource, the inner loop takes the first binding in that group with the same
  // name and then stops. So a resource yields at most one entry, and a name declared twice binds
  // only its first slot. Offering the same name twice produces two entries for the same slot.
  for (const NamedResource& resource : resources) {
    for (const gpu::ShaderBinding& binding : shader.bindings) {
      if (binding.group != group || binding.name != resource.name) continue;
      // The slot number comes from the shader table, not from the order in which the resources
      // were offered.
      gpu::BindGroupEntry entry{.binding = binding.binding};
      switch (resource.kind) {
        case NamedResource::Buffer:
          // Offset and size default to 0 and the whole buffer, as NamedResource::of leaves them.
          entry.buffer = resource.buffer;
          entry.offset = resource.offset;
          entry.size = resource.size;
          break;
        case NamedResource::Sampler:
          entry.sampler = resource.sampler;
          break;
        case NamedResource::TextureView:
          entry.texture_view = resource.view;
          break;
      }
      entries.push_back(std::move(entry));
      break;
    }
  }
  return entries;
}

// The layout must be the one for `group` taken from a pipeline built from this shader, as the
// environment prefilter does with group 0; the bind group carries the shader's label.
gpu::BindGroup make_bind_group(const gpu::Device& device, const gpu::ShaderSource& shader,
                               const gpu::BindGroupLayout& layout, std::uint32_t group,
                               std::span<const NamedResource> resources) {
  const std::vector<gpu::BindGroupEntry> entries = select_bind_group_entries(shader, group, resources);
  return device.create_bind_group({.label = shader.label, .layout = layout, .entries = entries});
}

gpu::ShaderModule make_shader_module(const gpu::Device& device, const gpu::ShaderSource& shader,
                                     bool unchecked_shaders) {
  // The flag is inverted: run-time checks stay on unless unchecked shaders were asked for.
  return device.create_shader_module(
      {.label = shader.label, .source = shader, .runtime_checks = !unchecked_shaders});
}

// One oversized triangle whose corners (-1,3), (3,-1) and (-1,-1) enclose the whole clip square.
// Its uv is (position + 1) / 2, so clip (1,1) lands at uv (1,1), and the part outside the screen
// is clipped away.
gpu::Buffer make_fullscreen_triangle(const gpu::Device& device) {
  static constexpr ScreenVertex vertices[3] = {
      {{-1.0f, 3.0f, 0.0f}, {0.0f, 2.0f}},
      {{3.0f, -1.0f, 0.0f}, {2.0f, 0.0f}},
      {{-1.0f, -1.0f, 0.0f}, {0.0f, 0.0f}},
  };
  return device.create_buffer_init({.label = "triangle",
                                    .contents = std::as_bytes(std::span(vertices)),
                                    .usage = gpu::BufferUsage::Vertex});
}

FullscreenPass FullscreenPass::create(const gpu::Device& device, bool unchecked_shaders,
                                      const gpu::ShaderSource& shader, gpu::TextureFormat format,
                                      std::string_view label) {
  const gpu::ShaderModule module = make_shader_module(device, shader, unchecked_shaders);
  // Location 0 reads three floats at offset 0 and location 1 reads two floats at offset 12,
  // matching ScreenVertex's 20-byte stride.
  static constexpr gpu::VertexAttribute attributes[] = {
      {gpu::VertexFormat::Float32x3, 0, 0},
      {gpu::VertexFormat::Float32x2, 12, 1},
  };
  const gpu::VertexBufferLayout buffer{.array_stride = sizeof(ScreenVertex),
                                       .step_mode = gpu::VertexStepMode::Vertex,
                                       .attributes = attributes};
  const gpu::ColorTargetState target{.format = format};
  // Culling is off, so the triangle's clockwise winding in these coordinates does not matter
  // despite the Ccw front face.
  gpu::RenderPipeline pipeline = device.create_render_pipeline({
      .label = label,
      .vertex = {.module = module, .entry_point = "vs", .buffers = {&buffer, 1}},
      .primitive = {.topology = gpu::PrimitiveTopology::TriangleList,
                    .front_face = gpu::FrontFace::Ccw,
                    .cull_mode = gpu::CullMode::None},
      .multisample = {.count = 1},
      .fragment = gpu::FragmentState{.module = module, .entry_point = "fs", .targets = {&target, 1}},
  });
  // The pass keeps a pointer to the shader, so that ShaderSource must outlive it; the program
  // constants above are namespace-scope objects.
  return {label, std::move(pipeline), &shader};
}

void FullscreenPass::draw(gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                          const gpu::BindGroup& bind_group, const gpu::Buffer& triangle,
                          tessarin::GpuTimer* timer) const {
  // Clearing on load discards whatever the target held, so each pass must cover its whole target,
  // which the triangle does.
  const gpu::RenderPassColorAttachment color{.view = target,
                                             .load_op = gpu::LoadOp::Clear,
                                             .store_op = gpu::StoreOp::Store,
                                             .clear_value = {0.0, 0.0, 0.0, 1.0}};
  gpu::RenderPassEncoder pass = encoder.begin_render_pass({
      .label = label,
      .color_attachments = {&color, 1},
      .timestamp_writes = timer ? timer->begin_pass(label) : std::nullopt,
  });
  pass.set_pipeline(pipeline);
  // Only group 0 is bound, so programs drawn through this pass must keep all their bindings in
  // group 0, as every fullscreen table above does.
  pass.set_bind_group(0, bind_group);
  pass.set_vertex_buffer(0, triangle);
  pass.draw(3, 1);
  pass.end();
}

}  // namespace portfolio
