#include "presenter.hpp"

#include <algorithm>
#include <cstdio>

#include "shaders/upscale.frag.hpp"
#include "shaders/upscale.vert.hpp"

namespace tessarin {
namespace {

constexpr gpu::ShaderBinding kUpscaleBindings[] = {
    {.name = "picture", .binding = 0, .group = 0, .type = gpu::BindingType::Texture},
    {.name = "picture_sampler", .binding = 1, .group = 0, .type = gpu::BindingType::FilteringSampler},
};
constexpr gpu::ShaderEntryPoint kUpscaleEntries[] = {
    {.name = "vertex", .stage = gpu::ShaderStage::Vertex, .spirv = shaders::upscale_vert},
    {.name = "fragment", .stage = gpu::ShaderStage::Fragment, .spirv = shaders::upscale_frag},
};
constexpr gpu::ShaderSource kUpscale{
    .bindings = kUpscaleBindings, .entry_points = kUpscaleEntries, .label = "tessarin-upscale"};

bool needs_reconfigure(gpu::SurfaceStatus status) {
  return status == gpu::SurfaceStatus::Outdated || status == gpu::SurfaceStatus::Lost ||
         status == gpu::SurfaceStatus::Suboptimal;
}

}  // namespace

Presenter::Presenter(GpuContext& gpu, gpu::Surface surface, std::uint32_t width,
                     std::uint32_t height, std::uint32_t latency, std::uint8_t present_mode)
    : surface_(std::move(surface)) {
  const gpu::SurfaceCapabilities caps = surface_.get_capabilities(gpu.adapter);
  constexpr gpu::PresentMode kModes[] = {gpu::PresentMode::Fifo, gpu::PresentMode::Immediate,
                                         gpu::PresentMode::Mailbox};
  gpu::PresentMode mode = kModes[present_mode < 3 ? present_mode : 0];
  if (std::find(caps.present_modes.begin(), caps.present_modes.end(), mode) ==
      caps.present_modes.end()) {
    const std::string_view name = gpu::to_string(mode);
    std::fprintf(stderr, "[tessarin-native] %.*s isn't available here: presenting with Fifo\n",
                 static_cast<int>(name.size()), name.data());
    mode = gpu::PresentMode::Fifo;
  }
  gpu::CompositeAlphaMode alpha = gpu::CompositeAlphaMode::Auto;
  if (std::find(caps.alpha_modes.begin(), caps.alpha_modes.end(), gpu::CompositeAlphaMode::Opaque) !=
      caps.alpha_modes.end()) {
    alpha = gpu::CompositeAlphaMode::Opaque;
  } else if (!caps.alpha_modes.empty()) {
    alpha = caps.alpha_modes.front();
  }

  const gpu::BindGroupLayoutEntry entries[] = {
      {.binding = 0, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::Texture},
      {.binding = 1, .visibility = gpu::ShaderStage::Fragment,
       .type = gpu::BindingType::FilteringSampler},
  };
  layout_ = gpu.device.create_bind_group_layout({.label = "tessarin-upscale", .entries = entries});
  // The upscale program always runs with the shader checks on.
  const gpu::ShaderModule module =
      gpu.device.create_shader_module({.label = "tessarin-upscale", .source = kUpscale, .runtime_checks = true});
  const gpu::PipelineLayout pipeline_layout =
      gpu.device.create_pipeline_layout({.label = "tessarin-upscale", .bind_group_layouts = {&layout_, 1}});
  const gpu::ColorTargetState target{.format = gpu.surface_format};
  pipeline_ = gpu.device.create_render_pipeline({
      .label = "tessarin-upscale",
      .layout = pipeline_layout,
      .vertex = {.module = module, .entry_point = "vertex"},
      .primitive = {.topology = gpu::PrimitiveTopology::TriangleList,
                    .front_face = gpu::FrontFace::Ccw,
                    .cull_mode = gpu::CullMode::None},
      .fragment = gpu::FragmentState{.module = module, .entry_point = "fragment", .targets = {&target, 1}},
  });

  config_ = gpu::SurfaceConfiguration{
      .device = gpu.device,
      .format = gpu.surface_format,
      .usage = gpu::TextureUsage::RenderAttachment,
      .width = std::max<std::uint32_t>(1, width),
      .height = std::max<std::uint32_t>(1, height),
      .present_mode = mode,
      .alpha_mode = alpha,
      .desired_maximum_frame_latency = latency,
  };
  surface_.configure(config_);
  configured_ = true;
}

void Presenter::resize_surface(GpuContext& gpu, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return;
  if (width == config_.width && height == config_.height) return;
  config_.width = width;
  config_.height = height;
  config_.device = gpu.device;
  surface_.configure(config_);
  configured_ = true;
}

void Presenter::set_render_size(GpuContext& gpu, std::uint32_t width, std::uint32_t height) {
  width = std::max<std::uint32_t>(1, width);
  height = std::max<std::uint32_t>(1, height);
  if (width == config_.width && height == config_.height) {
    capped_.reset();
    return;
  }
  if (capped_ && capped_->width == width && capped_->height == height) return;
  Capped capped;
  capped.width = width;
  capped.height = height;
  capped.texture = gpu.device.create_texture(
      {.label = "tessarin-capped",
       .size = {width, height, 1},
       .format = gpu.surface_format,
       .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment});
  capped.view = capped.texture.create_view();
  const gpu::BindGroupEntry entries[] = {{.binding = 0, .texture_view = capped.view},
                                         {.binding = 1, .sampler = gpu.linear}};
  capped.bind_group =
      gpu.device.create_bind_group({.label = "tessarin-upscale", .layout = layout_, .entries = entries});
  capped_ = std::move(capped);
}

std::optional<AcquiredTarget> Presenter::acquire(GpuContext&) {
  gpu::SurfaceTexture current = surface_.get_current_texture();
  for (int attempt = 0; attempt < 2 && current.status != gpu::SurfaceStatus::Success; ++attempt) {
    if (!needs_reconfigure(current.status)) break;
    if (current.status == gpu::SurfaceStatus::Suboptimal) surface_.discard_current_texture();
    surface_.configure(config_);
    if (attempt == 0) current = surface_.get_current_texture();
  }
  if (current.status != gpu::SurfaceStatus::Success) {
    if (retry) *retry = 1;
    return std::nullopt;
  }
  AcquiredTarget target;
  target.view = capped_ ? capped_->view : current.texture.create_view();
  target.surface = std::move(current.texture);
  return target;
}

void Presenter::finish(gpu::CommandEncoder& encoder, AcquiredTarget& target) {
  if (!target.surface || !capped_) return;
  const gpu::RenderPassColorAttachment colour{.view = target.surface->create_view(),
                                              .load_op = gpu::LoadOp::Clear,
                                              .store_op = gpu::StoreOp::Store,
                                              .clear_value = {0.0, 0.0, 0.0, 1.0}};
  gpu::RenderPassEncoder pass =
      encoder.begin_render_pass({.label = "tessarin-upscale", .color_attachments = {&colour, 1}});
  pass.set_pipeline(pipeline_);
  pass.set_bind_group(0, capped_->bind_group);
  pass.draw(3, 1);
  pass.end();
}

}  // namespace tessarin
