// The overlay's GPU side: objects made at construction, the frame's upload (only what changed)
// and the recording into the final pass.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "overlay/chrome_program.hpp"
#include "overlay/overlay.hpp"
#include "overlay/overlay_gpu.hpp"
#include "desktop.hpp"

namespace tessarin {

// [SECTION] Helpers

InstanceSpan instance_upload_span(std::span<const OverlayInstance> previous,
                                  std::span<const OverlayInstance> current) {
  // Only the two ends are found; everything between them is rewritten. Example: five instances
  // before and after, with only index 2 changed, gives first 2 and end 3.
  const std::uint64_t p = previous.size(), n = current.size();
  const std::uint64_t common = std::min(p, n);
  std::uint64_t first = 0;
  while (first < common && same_instance(previous[first], current[first])) ++first;
  // When the count changed, the span runs to the new end, so appended instances are covered. For 3
  // before and 5 after, all equal, the span is {3, 5}; for 5 before and 3 after it is {3, 3},
  // which writes nothing.
  std::uint64_t end = n;
  if (p == n) {
    end = first;
    // Scanning from the back stops at the last differing slot. If none differs, end stays at first
    // and the span is empty.
    for (std::uint64_t i = n; i > first; --i) {
      if (!same_instance(previous[i - 1], current[i - 1])) {
        end = i;
        break;
      }
    }
  }
  return {first, end};
}

// The span is built from what draw_text and push_instance noted, so no full comparison is needed.
// With nothing noted, f falls to the shorter count. Example: 10 before and 12 now gives {10, 12};
// 12 before and 10 now gives {10, 10}; 10 and 10 gives an empty span.
InstanceSpan InstanceDiff::span(std::uint64_t previous_count, std::uint64_t count) const {
  const std::uint64_t f = std::min(any ? first : UINT64_MAX, std::min(previous_count, count));
  if (previous_count != count) return {f, count};
  return {f, any ? last_end : f};
}

// Growth target for GPU buffers, for example 300 becomes 512. Counts of 0 or 1 give 1. Anything
// above 2^63 is clamped, because its ceiling would not fit in 64 bits.
std::uint64_t next_power_of_two(std::uint64_t count) {
  if (count <= 1) return 1;
  if (count > (std::uint64_t{1} << 63)) return std::uint64_t{1} << 63;
  return std::bit_ceil(count);
}

template <typename T>
GpuArray<T>::GpuArray(const gpu::Device& device, std::string_view array_label, std::uint64_t initial)
    : label(array_label), size_bytes(initial * sizeof(T)), capacity(initial) {
  // The CPU items and the GPU buffer start with the same capacity, so sync only replaces the
  // buffer once items outgrow it.
  items.reserve(initial);
  buffer = device.create_buffer({.label = label, .size = size_bytes,
                                 .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
}

// Sends only the items appended since the last sync, because uploaded marks how far the buffer is
// filled. It returns true when the buffer object was replaced, so the caller must rebuild any bind
// group that refers to it. written accumulates the bytes sent.
template <typename T>
bool GpuArray<T>::sync(const gpu::Device& device, gpu::Queue& queue, std::uint64_t& written) {
  bool replaced = false;
  const std::uint64_t count = items.size();
  if (count > capacity) {
    // Example: 16384 band words growing to 16400 moves capacity to 32768.
    capacity = next_power_of_two(count);
    size_bytes = capacity * sizeof(T);
    buffer = device.create_buffer({.label = label, .size = size_bytes,
                                   .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    // The new buffer starts empty, so resetting uploaded makes the write below resend every item,
    // not just the tail.
    uploaded = 0;
    replaced = true;
  }
  if (count > uploaded) {
    const std::uint64_t bytes = (count - uploaded) * sizeof(T);
    queue.write_buffer(buffer, uploaded * sizeof(T), items.data() + uploaded, bytes);
    written += bytes;
    uploaded = count;
  }
  return replaced;
}

// The member templates are defined in this file, so each element type used by bands_ and curves_
// must be instantiated here.
template struct GpuArray<std::uint32_t>;
template struct GpuArray<std::array<float, 4>>;

// [SECTION] Construction

namespace {

// Group 0 refers to the current bands and curves buffer objects. It has to be remade whenever sync
// replaces either buffer.
gpu::BindGroup make_globals(const gpu::Device& device, const Overlay::Gpu& g,
                            const gpu::Buffer& bands, const gpu::Buffer& curves) {
  const gpu::BindGroupEntry entries[] = {{.binding = 0, .buffer = g.uniforms},
                                         {.binding = 1, .buffer = bands},
                                         {.binding = 2, .buffer = curves}};
  return device.create_bind_group({.label = "tessarin-chrome-globals", .layout = g.globals_layout, .entries = entries});
}

// Premultiplied source-over: the result is src plus dst times one minus source alpha.
constexpr gpu::BlendComponent kOver{.operation = gpu::BlendOperation::Add,
                                    .src_factor = gpu::BlendFactor::One,
                                    .dst_factor = gpu::BlendFactor::OneMinusSrcAlpha};
// src·(1−dst) + dst·(1−src) expands to src + dst − 2·src·dst, which is the exclusion blend. It
// serves as the fallback when no backdrop is set for difference.
constexpr gpu::BlendComponent kExclusion{.operation = gpu::BlendOperation::Add,
                                         .src_factor = gpu::BlendFactor::OneMinusDst,
                                         .dst_factor = gpu::BlendFactor::OneMinusSrc};

}  // namespace

gpu::BindGroup Overlay::picture_bind_group(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                           const gpu::TextureView& view, const gpu::Sampler& sampler) {
  // The entries follow picture_layout: the texture at binding 0 and the sampler at 1.
  const gpu::BindGroupEntry entries[] = {{.binding = 0, .texture_view = view}, {.binding = 1, .sampler = sampler}};
  return device.create_bind_group({.label = "tessarin-chrome-image", .layout = layout, .entries = entries});
}

Overlay::Overlay(GpuContext& context) : gpu_(std::make_unique<Gpu>()), context_(&context) {
  const gpu::Device& device = context.device;
  commands_.reserve(16);
  instances_.reserve(256);
  previous_instances_.reserve(256);
  previous_regions_.reserve(32);
  current_regions_.reserve(32);
  hover_style = HoverStyle{.kind = HoverStyle::Kind::Underline, .duration = 0.6f, .reduced_motion_duration = 0.01f};
  viewport = RenderMetrics{};
  Gpu& g = *gpu_;
  g.surface_format = context.surface_format;

  // Shader runtime checks are on unless the context asks for unchecked shaders.
  const gpu::ShaderModule module = device.create_shader_module(
      {.label = "tessarin-chrome", .source = kChromeProgram, .runtime_checks = !context.unchecked_shaders});
  const gpu::BindGroupLayoutEntry globals[] = {
      {.binding = 0, .visibility = gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment,
       .type = gpu::BindingType::UniformBuffer, .min_binding_size = 16},
      {.binding = 1, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::ReadOnlyStorageBuffer},
      {.binding = 2, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::ReadOnlyStorageBuffer},
  };
  g.globals_layout = device.create_bind_group_layout({.label = "tessarin-chrome-globals", .entries = globals});
  const gpu::BindGroupLayoutEntry image[] = {
      {.binding = 0, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::Texture},
      {.binding = 1, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::FilteringSampler},
  };
  g.picture_layout = device.create_bind_group_layout({.label = "tessarin-chrome-image", .entries = image});
  const gpu::BindGroupLayoutEntry backdrop[] = {
      {.binding = 0, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::Texture,
       .sample_type = gpu::TextureSampleType::UnfilterableFloat},
  };
  g.backdrop_layout = device.create_bind_group_layout({.label = "tessarin-chrome-backdrop", .entries = backdrop});
  // The normal and exclusion pipelines use groups 0 and 1. Only the difference pipeline adds the
  // backdrop as group 2, which is why draw binds group 2 only when it selects that pipeline.
  const gpu::BindGroupLayout normal_layouts[] = {g.globals_layout, g.picture_layout};
  const gpu::BindGroupLayout difference_layouts[] = {g.globals_layout, g.picture_layout, g.backdrop_layout};
  const gpu::PipelineLayout normal_layout =
      device.create_pipeline_layout({.label = "tessarin-chrome", .bind_group_layouts = normal_layouts});
  const gpu::PipelineLayout difference_layout =
      device.create_pipeline_layout({.label = "tessarin-chrome-difference", .bind_group_layouts = difference_layouts});

  // Six 16-byte attributes at offsets 0 through 80. In order they are rect, uv, color, bands, data
  // (the only unsigned one) and shape. The 96-byte stride must equal the instance struct's layout.
  static constexpr gpu::VertexAttribute kAttributes[] = {
      {gpu::VertexFormat::Float32x4, 0, 0},  {gpu::VertexFormat::Float32x4, 16, 1},
      {gpu::VertexFormat::Float32x4, 32, 2}, {gpu::VertexFormat::Float32x4, 48, 3},
      {gpu::VertexFormat::Uint32x4, 64, 4},  {gpu::VertexFormat::Float32x4, 80, 5},
  };
  // The buffer advances once per instance rather than per vertex. draw issues six vertices, two
  // triangles, for each instance.
  const gpu::VertexBufferLayout instance_layout{
      .array_stride = 96, .step_mode = gpu::VertexStepMode::Instance, .attributes = kAttributes};
  // The pipelines differ only in colour blending and fragment entry point. Alpha always blends
  // source-over.
  auto pipeline = [&](std::string_view label, const gpu::PipelineLayout& layout, std::string_view entry,
                      gpu::BlendComponent colour) {
    const gpu::ColorTargetState target{.format = context.surface_format,
                                       .blend = gpu::BlendState{.color = colour, .alpha = kOver}};
    return device.create_render_pipeline({
        .label = label,
        .layout = layout,
        .vertex = {.module = module, .entry_point = "vertex", .buffers = {&instance_layout, 1}},
        .primitive = {.topology = gpu::PrimitiveTopology::TriangleList, .cull_mode = gpu::CullMode::None},
        .fragment = gpu::FragmentState{.module = module, .entry_point = entry, .targets = {&target, 1}},
    });
  };
  g.normal = pipeline("tessarin-chrome", normal_layout, "fragment", kOver);
  g.exclusion = pipeline("tessarin-chrome-exclusion", normal_layout, "fragment", kExclusion);
  g.difference = pipeline("tessarin-chrome-difference", difference_layout, "fragment_difference", kOver);

  g.sampler = device.create_sampler({.label = "tessarin-chrome",
                                     .mag_filter = gpu::FilterMode::Linear,
                                     .min_filter = gpu::FilterMode::Linear,
                                     .mipmap_filter = gpu::FilterMode::Linear,
                                     .lod_min_clamp = 0.0f,
                                     .lod_max_clamp = 32.0f});
  g.uniforms = device.create_buffer(
      {.label = "tessarin-chrome-uniforms", .size = 16, .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  bands_ = GpuArray<std::uint32_t>(device, "tessarin-glyph-bands", 16384);
  curves_ = GpuArray<std::array<float, 4>>(device, "tessarin-glyph-curves", 4096);
  g.instances = device.create_buffer({.label = "tessarin-chrome-instances",
                                      .size = instance_capacity_ * sizeof(OverlayInstance),
                                      .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  // A single opaque white texel, bound as group 1 for commands without a picture, so every draw
  // has a complete group 1.
  g.blank = device.create_texture({.label = "tessarin-chrome-blank",
                                   .size = {1, 1, 1},
                                   .format = gpu::TextureFormat::Rgba8Unorm,
                                   .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding});
  const std::uint8_t white[4] = {255, 255, 255, 255};
  context.queue.write_texture({.texture = g.blank}, std::as_bytes(std::span(white)), {.bytes_per_row = 4, .rows_per_image = 1},
                              {1, 1, 1});
  g.blank_group = picture_bind_group(device, g.picture_layout, g.blank.create_view(), g.sampler);
  // Built last because it needs the uniform buffer and the band and curve buffers made above.
  g.globals = make_globals(device, g, bands_.buffer, curves_.buffer);
}

Overlay::~Overlay() = default;

// [SECTION] Upload

void Overlay::upload(gpu::Queue& queue) {
  Gpu& g = *gpu_;
  const gpu::Device& device = context_->device;
  // The stats describe only this call.
  upload_stats_ = {};
  // Bands and curves are both synced before the rebuild check, so a single rebuild covers either
  // buffer being replaced.
  const bool bands_replaced = bands_.sync(device, queue, upload_stats_.band_bytes);
  const bool curves_replaced = curves_.sync(device, queue, upload_stats_.curve_bytes);
  if (bands_replaced || curves_replaced) {
    g.globals = make_globals(device, g, bands_.buffer, curves_.buffer);
    upload_stats_.globals_rebuilt = 1;
  }

  const std::array<float, 4> uniforms = {static_cast<float>(viewport.pixel_width),
                                         static_cast<float>(viewport.pixel_height),
                                         gpu::is_srgb(g.surface_format) ? 1.0f : 0.0f, 0.0f};
  // Skips the write while the viewport size and surface format are unchanged.
  if (uniforms != g.last_uniforms) {
    queue.write_buffer(g.uniforms, 0, uniforms.data(), sizeof uniforms);
    g.last_uniforms = uniforms;
    upload_stats_.uniform_writes = 1;
  }

  const std::uint64_t n = instances_.size();
  bool grown = false;
  // A grown buffer is new and empty, so the diff is ignored below and every instance is written.
  if (n > instance_capacity_) {
    instance_capacity_ = next_power_of_two(n);
    g.instances = device.create_buffer({.label = "tessarin-chrome-instances",
                                        .size = instance_capacity_ * sizeof(OverlayInstance),
                                        .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
    grown = true;
    upload_stats_.instance_buffer_grown = 1;
  }
  const InstanceSpan span = grown ? InstanceSpan{0, n} : instance_diff_.span(previous_instances_.size(), n);
  if (span.first < span.end) {
    queue.write_buffer(g.instances, span.first * sizeof(OverlayInstance), instances_.data() + span.first,
                       (span.end - span.first) * sizeof(OverlayInstance));
    upload_stats_.instances_written = span.end - span.first;
  }
  // The previous copy already equals this frame's instances outside the written span.
  previous_instances_.resize(n);
  if (span.first < span.end) {
    std::copy(instances_.begin() + span.first, instances_.begin() + span.end, previous_instances_.begin() + span.first);
  }
  // Clears the noted changes for the next frame. uploads_ counts uploads; draw_text compares
  // against it to know that last frame's instances are the ones now held in previous_instances_.
  instance_diff_ = {};
  ++uploads_;
}

// [SECTION] Draw

void Overlay::draw(gpu::RenderPassEncoder& pass) {
  // With no instances, nothing is bound or drawn.
  if (instances_.empty()) return;
  Gpu& g = *gpu_;
  pass.set_bind_group(0, g.globals);
  pass.set_vertex_buffer(0, g.instances);
  std::optional<Blend> bound_blend;
  // The bound picture: -1 for the blank one, else the picture index.
  std::optional<std::int64_t> bound_picture;
  for (const DrawCommand& command : commands_) {
    Blend use = command.blend;
    // Difference needs the backdrop group. Without one, commands are drawn as exclusion, and the
    // warning is printed only once per overlay.
    if (use == Blend::Difference && !g.backdrop_group) {
      use = Blend::Exclusion;
      if (!difference_warned) {
        difference_warned = 1;
        std::fprintf(stderr,
                     "[tessarin-native] Blend::Difference needs overlay.set_backdrop(\xE2\x80\xA6): drawing "
                     "Blend::Exclusion until it has one\n");
      }
    }
    // The pipeline, and the backdrop group with it, changes only when the blend differs from the
    // last command's blend.
    if (bound_blend != use) {
      if (use == Blend::Difference) {
        pass.set_pipeline(g.difference);
        pass.set_bind_group(2, *g.backdrop_group);
      } else if (use == Blend::Exclusion) {
        pass.set_pipeline(g.exclusion);
      } else {
        pass.set_pipeline(g.normal);
      }
      bound_blend = use;
    }
    if (!command.picture_present) {
      // Binds the blank group once across consecutive commands that have no picture.
      if (bound_picture != -1) {
        pass.set_bind_group(1, g.blank_group);
        bound_picture = -1;
      }
    } else {
      // A picture index outside pictures_ is fatal rather than drawn.
      if (command.picture_index >= pictures_.size()) fatal("overlay draw command names no picture");
      const std::int64_t index = command.picture_index;
      if (bound_picture != index) {
        const Picture& picture = pictures_[command.picture_index];
        // A picture that has no bind group yet is drawn with the blank texture.
        pass.set_bind_group(1, picture.bind_group ? *picture.bind_group : g.blank_group);
        bound_picture = index;
      }
    }
    // Six vertices per instance, covering the command's half-open instance range, with the
    // instance buffer offset by its start.
    pass.draw(6, command.instance_end - command.instance_start, 0, command.instance_start);
  }
}

}  // namespace tessarin
