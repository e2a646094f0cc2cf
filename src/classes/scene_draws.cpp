/*
 * Builds the GPU objects that draw the cassette mesh: one pipeline per distinct shader program,
 * with its group-0 bind group, shared by every part whose kind maps to that program, plus per part
 * a material uniform buffer, material bind group, vertex buffer and instance buffer. Draws are
 * then ordered by `scene_draw_rank`; the stable sort keeps parts of equal rank in mesh order.
 * `refresh_label_bind_groups` later rebuilds the Labels draws' material groups against new label
 * and pack views, and `write_scene_instances` fills each draw's instance buffer with the part's
 * visible instances.
 */
#include "classes/scene_draws.hpp"

#include <algorithm>

#include "classes/scene_materials.hpp"
#include "gpu/gpu_context.hpp"
#include "utils/cassette.hpp"

namespace portfolio {

namespace {

gpu::RenderPipeline make_scene_pipeline(const gpu::Device& device, const gpu::ShaderSource& shader,
                                        bool unchecked_shaders, bool blended) {
  const gpu::ShaderModule module = make_shader_module(device, shader, unchecked_shaders);
  // Per-vertex data at locations 0 to 2; the three attributes end at byte 32 of each vertex.
  static constexpr gpu::VertexAttribute vertex_attributes[] = {
      {gpu::VertexFormat::Float32x3, 0, 0},
      {gpu::VertexFormat::Float32x3, 12, 1},
      {gpu::VertexFormat::Float32x2, 24, 2},
  };
  // Per-instance data: five 16-byte vectors at locations 3 to 7, read from bytes 0 to 79 of each
  // instance.
  static constexpr gpu::VertexAttribute instance_attributes[] = {
      {gpu::VertexFormat::Float32x4, 0, 3},  {gpu::VertexFormat::Float32x4, 16, 4},
      {gpu::VertexFormat::Float32x4, 32, 5}, {gpu::VertexFormat::Float32x4, 48, 6},
      {gpu::VertexFormat::Float32x4, 64, 7},
  };
  const gpu::VertexBufferLayout buffers[] = {
      {.array_stride = sizeof(MeshVertex), .step_mode = gpu::VertexStepMode::Vertex,
       .attributes = vertex_attributes},
      {.array_stride = sizeof(SceneInstance), .step_mode = gpu::VertexStepMode::Instance,
       .attributes = instance_attributes},
  };
  // Passes using these pipelines must attach Rgba16Float colour, Depth32Float depth and four
  // samples to match.
  gpu::ColorTargetState target{.format = gpu::TextureFormat::Rgba16Float};
  if (blended) {
    // Premultiplied-alpha over: result = source + destination * (1 - source alpha), the same for
    // colour and alpha; unblended kinds write straight through.
    const gpu::BlendComponent over{.operation = gpu::BlendOperation::Add,
                                   .src_factor = gpu::BlendFactor::One,
                                   .dst_factor = gpu::BlendFactor::OneMinusSrcAlpha};
    target.blend = gpu::BlendState{over, over};
  }
  return device.create_render_pipeline({
      .label = shader.label,
      .vertex = {.module = module, .entry_point = "vs", .buffers = buffers},
      .primitive = {.topology = gpu::PrimitiveTopology::TriangleList,
                    .front_face = gpu::FrontFace::Ccw,
                    .cull_mode = gpu::CullMode::None},
      .depth_stencil = gpu::DepthStencilState{.format = gpu::TextureFormat::Depth32Float,
                                              .depth_write_enabled = true,
                                              .depth_compare = gpu::CompareFunction::LessEqual},
      .multisample = {.count = 4},
      .fragment = gpu::FragmentState{.module = module, .entry_point = "fs", .targets = {&target, 1}},
  });
}

gpu::BindGroup make_material_group(const gpu::Device& device, const ScenePipeline& pipeline,
                                   const gpu::Buffer& material, const gpu::TextureView& labels,
                                   const gpu::TextureView& pack) {
  const NamedResource resources[] = {
      NamedResource::of("material", material),
      NamedResource::of("tLabels", labels),
      NamedResource::of("tPack", pack),
  };
  // Group 1 is built from the given pipeline's own layout, so it fits only the pipeline of that
  // shader.
  return make_bind_group(device, *pipeline.shader, pipeline.pipeline.get_bind_group_layout(1), 1, resources);
}

}  // namespace

SceneDraws build_scene_draws(const tessarin::GpuContext& gpu, const CassetteMesh& mesh,
                             const SceneResources& resources) {
  SceneDraws out;
  gpu::Queue queue = gpu.queue;
  // Pipelines are keyed by the shader pointer from `find_program`: parts whose kinds map to the
  // same program share one pipeline, and `index` ends at the match or at the new entry.
  for (const CassettePart& part : mesh.parts) {
    const gpu::ShaderSource* shader = find_program(scene_program_for(part.kind));
    std::size_t index = 0;
    while (index < out.pipelines.size() && out.pipelines[index].shader != shader) ++index;
    if (index == out.pipelines.size()) {
      ScenePipeline pipeline;
      pipeline.shader = shader;
      pipeline.pipeline = make_scene_pipeline(gpu.device, *shader, gpu.unchecked_shaders != 0,
                                              scene_kind_blends(part.kind));
      const NamedResource group0[] = {
          NamedResource::of("uniforms", resources.scene_uniforms),
          NamedResource::of("tEnvironment", resources.environment),
          NamedResource::of("linearSampler", gpu.linear),
      };
      // Group 0 is made once per pipeline and shared by all its draws.
      pipeline.group0 = make_bind_group(gpu.device, *shader, pipeline.pipeline.get_bind_group_layout(0), 0, group0);
      out.pipelines.push_back(std::move(pipeline));
    }

    SceneDraw draw;
    draw.kind = part.kind;
    draw.pipeline = index;
    draw.material = gpu.device.create_buffer(
        {.label = "material", .size = sizeof(MaterialUniforms),
         .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    const MaterialUniforms material = scene_material_for(part.kind);
    // The material uniforms are written once here; nothing below rewrites them.
    queue.write_buffer(draw.material, 0, &material, sizeof material);
    draw.material_group = make_material_group(gpu.device, out.pipelines[index], draw.material,
                                              resources.labels, resources.pack);
    draw.vertex_bytes = part.vertices.size() * sizeof(MeshVertex);
    draw.vertex_count = static_cast<std::uint32_t>(part.vertices.size());
    draw.vertices = gpu.device.create_buffer_init(
        {.label = "vertices", .contents = std::as_bytes(std::span(part.vertices)),
         .usage = gpu::BufferUsage::Vertex});
    // A zero-sized buffer is not a valid GPU object; an empty part keeps one instance of room.
    draw.instance_bytes = std::max<std::uint64_t>(2 * part.instances.size(), 1) * sizeof(SceneInstance);
    // Room for twice the part's instances: three instances give six slots, which
    // `write_scene_instances` never exceeds.
    draw.instances = gpu.device.create_buffer(
        {.label = "instances", .size = draw.instance_bytes,
         .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
    out.draws.push_back(std::move(draw));
  }
  // Sorting after every `draw.pipeline` is set is sound because it reorders only the draws; those
  // indices point into `pipelines`, which stays in place.
  std::stable_sort(out.draws.begin(), out.draws.end(), [](const SceneDraw& a, const SceneDraw& b) {
    return scene_draw_rank(a.kind) < scene_draw_rank(b.kind);
  });
  return out;
}

void refresh_label_bind_groups(SceneDraws& draws, const gpu::Device& device,
                               const gpu::TextureView& labels, const gpu::TextureView& pack) {
  for (SceneDraw& draw : draws.draws) {
    // Only Labels draws sample the label and pack views that change here.
    if (draw.kind != static_cast<std::uint8_t>(MaterialKind::Labels)) continue;
    draw.material_group = make_material_group(device, draws.pipelines[draw.pipeline], draw.material, labels, pack);
  }
}

void write_scene_instances(SceneDraws& draws, gpu::Queue& queue, const std::vector<CassettePart>& parts) {
  for (SceneDraw& draw : draws.draws) {
    // The first part with the draw's kind supplies its instances; a kind missing from `parts`
    // draws nothing this frame.
    const auto part = std::find_if(parts.begin(), parts.end(),
                                   [&draw](const CassettePart& p) { return p.kind == draw.kind; });
    if (part == parts.end()) {
      draw.instance_count = 0;
      continue;
    }
    // Capped by the buffer's room: six slots and eight visible instances write six.
    const std::uint64_t n = std::min<std::uint64_t>(draw.instance_bytes / sizeof(SceneInstance),
                                                    part->visible_instances.size());
    // A zero-byte write is skipped; the count below still drops to 0.
    if (n > 0) queue.write_buffer(draw.instances, 0, part->visible_instances.data(), n * sizeof(SceneInstance));
    draw.instance_count = static_cast<std::uint32_t>(n);
  }
}

}  // namespace portfolio
