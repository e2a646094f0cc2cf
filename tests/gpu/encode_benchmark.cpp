// Encoding and submitting 1000 instanced draws into one pass (CPU time of the layer; the GPU is
// waited for outside the timed region). No validation layer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "programs.hpp"

// Counts every operator new of the process, to show the steady state allocates nothing.
std::atomic<uint64_t> g_allocations{0};

namespace {
namespace gpu = tessarin::gpu;

void encode_and_submit_1000_draws(benchmark::State& state) {
  auto instance = gpu::Instance::create();
  auto adapter = instance.value().request_adapter();
  if (!adapter) {
    state.SkipWithError("no adapter");
    return;
  }
  auto device_result = adapter.value().request_device({.label = "bench"});
  gpu::Device device = device_result.value();
  gpu::Queue queue = device.get_queue();
  const float quad[] = {-1, -1, 1, -1, -1, 1};
  std::vector<float> instances;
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
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations.load(std::memory_order_relaxed);
    gpu::CommandEncoder encoder = device.create_command_encoder({.label = "frame"});
    const gpu::RenderPassColorAttachment color{.view = view, .clear_value = {0, 0, 0, 1}};
    gpu::RenderPassEncoder pass = encoder.begin_render_pass({.label = "draws", .color_attachments = {&color, 1}});
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, vertices);
    pass.set_vertex_buffer(1, per_instance);
    for (uint32_t i = 0; i < 1000; ++i) pass.draw(3, 1, 0, i);
    pass.end();
    const gpu::SubmissionIndex index = queue.submit(encoder.finish());
    encoder = gpu::CommandEncoder();
    pass = gpu::RenderPassEncoder();
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    state.PauseTiming();
    device.wait_for(index);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  // Encoders, passes and command lists come from pools: after the first frames this stays 0.
  state.counters["allocations_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(encode_and_submit_1000_draws)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The counting replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
