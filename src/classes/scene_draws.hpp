// One instanced draw per cassette part: its vertex and instance buffers, its material block and
// the pipeline of its material kind (one pipeline per distinct scene program), in draw order.
//
// Main thread only; GPU problems surface through the GPU layer's error report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <tessarin/gpu.hpp>

#include "classes/scene_programs.hpp"

namespace tessarin {
struct GpuContext;
}

namespace portfolio {

struct CassetteMesh;
struct CassettePart;

struct ScenePipeline {
  gpu::BindGroup group0;  // "uniforms", "tEnvironment", "linearSampler" as the program declares
  gpu::RenderPipeline pipeline;
  const gpu::ShaderSource* shader = nullptr;
};

struct SceneDraw {
  gpu::Buffer instances;  // "instances": room for twice the part's instances
  std::uint64_t instance_bytes = 0;
  gpu::Buffer material;   // "material", 32 bytes
  gpu::BindGroup material_group;
  gpu::Buffer vertices;   // "vertices"
  std::uint64_t vertex_bytes = 0;
  std::size_t pipeline = 0;  // index into the pipeline list
  std::uint32_t instance_count = 0;
  std::uint32_t vertex_count = 0;
  std::uint8_t kind = 0;
};

struct SceneDraws {
  std::vector<ScenePipeline> pipelines;
  std::vector<SceneDraw> draws;  // stable-sorted by the rank of their kind
};

struct SceneResources {
  const gpu::Buffer& scene_uniforms;
  const gpu::TextureView& environment;  // cube view
  const gpu::TextureView& labels;
  const gpu::TextureView& pack;
};

SceneDraws build_scene_draws(const tessarin::GpuContext& gpu, const CassetteMesh& mesh,
                             const SceneResources& resources);

// New group-1 bind groups for the label draws over `labels`; every other draw keeps its own.
void refresh_label_bind_groups(SceneDraws& draws, const gpu::Device& device,
                               const gpu::TextureView& labels, const gpu::TextureView& pack);

// Writes the visible instances of each part to the first draw of the same kind, cut at the
// buffer's capacity, and sets the draw's instance count.
void write_scene_instances(SceneDraws& draws, gpu::Queue& queue,
                           const std::vector<CassettePart>& parts);

}  // namespace portfolio
