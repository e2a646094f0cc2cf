// Encoding and submitting 1000 instanced draws into one pass (CPU time of the layer; the GPU is
// waited for outside the timed region). No validation layer.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "programs.hpp"

namespace {
namespace gpu = tessarin::gpu;

// Builds the device, the two vertex buffers, the instanced pipeline and a 64 x 64 Rgba8Unorm
// target once, outside the timed loop, so each iteration measures only recording, finishing and
// submitting one frame of draws.
void encode_and_submit_1000_draws(benchmark::State& state) {
  auto instance = gpu::Instance::create();
  auto adapter = instance.value().request_adapter();
  // Without an adapter the benchmark is reported as skipped with the message "no adapter" instead
  // of running.
  if (!adapter) {
    state.SkipWithError("no adapter");
    return;
  }
  auto device_result = adapter.value().request_device({.label = "bench"});
  gpu::Device device = device_result.value();
  gpu::Queue queue = device.get_queue();
  const float quad[] = {-1, -1, 1, -1, -1, 1};
  std::vector<float> instances;
  // Each instance adds four floats: an offset on a 40-column grid plus two values of 0.5. For
  // example, i = 41 gives x = 1 / 20 - 1 = -0.95 and y = 1 / 12.5 - 1 = -0.92, so 1000 instances
  // fill 25 rows.
  for (int i = 0; i < 1000; ++i) {
    instances.insert(instances.end(), {float(i % 40) / 20.0f - 1.0f, float(i / 40) / 12.5f - 1.0f, 0.5f, 0.5f});
  }
  gpu::Buffer vertices = device.create_buffer_init(
      {.label = "quad", .contents = std::as_bytes(std::span(quad)), .usage = gpu::BufferUsage::Vertex});
  gpu::Buffer per_instance = device.create_buffer_init(
      {.label = "instances", .contents = std::as_bytes(std::span(instances)), .usage = gpu::BufferUsage::Vertex});
  gpu::ShaderModule module = device.create_shader_module({.source = gpu_tests::kInstanced});
  const gpu::VertexAttribute position{gpu::VertexFormat::Float32x2, 0, 0};
  const gpu::VertexAttribute offset{gpu::VertexFormat::Float32x4, 0, 1};
  // Slot 0 advances once per vertex over 8-byte records (two floats, location 0). Slot 1 advances
  // once per instance over 16-byte records (four floats, location 1), matching the layout of the
  // instances vector.
  const gpu::VertexBufferLayout layouts[] = {
      {.array_stride = 8, .attributes = {&position, 1}},
      {.array_stride = 16, .step_mode = gpu::VertexStepMode::Instance, .attributes = {&offset, 1}}};
  const gpu::ColorTargetState target{.format = gpu::TextureFormat::Rgba8Unorm};
  gpu::RenderPipeline pipeline = device.create_render_pipeline(
      {.label = "instanced",
       .vertex = {.module = module, .entry_point = "vs", .buffers = layouts},
       .fragment = gpu::FragmentState{.module = module, .entry_point = "fs", .targets = {&target, 1}}});
  gpu::Texture out = device.create_texture({.label = "out", .size = {64, 64, 1}, .format = gpu::TextureFormat::Rgba8Unorm,
                                            .usage = gpu::TextureUsage::RenderAttachment});
  gpu::TextureView view = out.create_view();
  for (auto _ : state) {
    gpu::CommandEncoder encoder = device.create_command_encoder({.label = "frame"});
    const gpu::RenderPassColorAttachment color{.view = view, .clear_value = {0, 0, 0, 1}};
    gpu::RenderPassEncoder pass = encoder.begin_render_pass({.label = "draws", .color_attachments = {&color, 1}});
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, vertices);
    pass.set_vertex_buffer(1, per_instance);
    // Each call draws three vertices of a single instance with first_instance = i, so it reads the
    // i-th 16-byte instance record. This makes 1000 separate draw commands rather than one draw of
    // 1000 instances.
    for (uint32_t i = 0; i < 1000; ++i) pass.draw(3, 1, 0, i);
    pass.end();
    const gpu::SubmissionIndex index = queue.submit(encoder.finish());
    // The wait is excluded from the measured time but still happens every iteration, so at most
    // one frame is in flight when the next one is recorded.
    state.PauseTiming();
    device.wait_for(index);
    state.ResumeTiming();
  }
  // One item is one draw call, so the reported rate is draws per second.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(encode_and_submit_1000_draws)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
