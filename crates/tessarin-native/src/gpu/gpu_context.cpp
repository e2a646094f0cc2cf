// GpuContext::create and the two device callbacks.
#include "gpu/gpu_context.hpp"

#include <algorithm>
#include <cstdio>

namespace tessarin {

// Prefers the BGRA format of the requested encoding, then the RGBA one, then the first listed
// format of that encoding, then the surface's first format. Example: linear with {Rgba8UnormSrgb,
// Rgba8Unorm} finds no Bgra8Unorm and returns Rgba8Unorm.
std::optional<gpu::TextureFormat> choose_surface_format(std::span<const gpu::TextureFormat> formats, bool linear) {
  using gpu::TextureFormat;
  if (formats.empty()) return std::nullopt;
  auto has = [&](TextureFormat f) { return std::find(formats.begin(), formats.end(), f) != formats.end(); };
  const TextureFormat bgra = linear ? TextureFormat::Bgra8Unorm : TextureFormat::Bgra8UnormSrgb;
  const TextureFormat rgba = linear ? TextureFormat::Rgba8Unorm : TextureFormat::Rgba8UnormSrgb;
  if (has(bgra)) return bgra;
  if (has(rgba)) return rgba;
  // A format matches when it is sRGB exactly when linear output was not asked for, which
  // `is_srgb(f) != linear` expresses.
  for (TextureFormat f : formats)
    if (gpu::is_srgb(f) != linear) return f;
  // No format has the wanted encoding, so the first one is presented anyway rather than failing.
  return formats.front();
}

void on_device_lost(const std::shared_ptr<std::atomic<bool>>& flag, gpu::DeviceLostReason reason,
                    std::string_view message) {
  // An explicit destroy is ordinary teardown, so it neither prints nor raises the flag that makes
  // the runner rebuild the context.
  if (reason == gpu::DeviceLostReason::Destroyed) return;
  std::fprintf(stderr, "[tessarin-native] the GPU was lost: %.*s\n", static_cast<int>(message.size()), message.data());
  // A null flag still prints; the store uses release ordering.
  if (flag) flag->store(true, std::memory_order_release);
}

void report_gpu_error(gpu::ErrorType, std::string_view message) {
  std::fprintf(stderr, "[tessarin-native] GPU error: %.*s\n", static_cast<int>(message.size()), message.data());
}

void report_gpu_error_shim(gpu::ErrorType type, std::string_view message) { report_gpu_error(type, message); }

gpu::Result<GpuContext::Created> GpuContext::create(const GpuConfig& config,
                                                    const std::optional<gpu::SurfaceSource>& window,
                                                    const gpu::InstanceDescriptor& instance_descriptor) {
  using gpu::Failure;
  // Only the window system in use (none offscreen): nothing else gets to probe for displays.
  gpu::InstanceDescriptor descriptor = instance_descriptor;
  // Only an `All` request is narrowed: no window gives no surface system, an Xlib source gives
  // Xlib, and any other source is taken as Wayland. A specific choice in the descriptor is kept as
  // given.
  if (descriptor.surfaces == gpu::SurfaceSystems::All) {
    descriptor.surfaces = !window ? gpu::SurfaceSystems::None
                          : std::holds_alternative<gpu::SurfaceSourceXlibWindow>(*window)
                              ? gpu::SurfaceSystems::Xlib
                              : gpu::SurfaceSystems::Wayland;
  }
  auto instance = gpu::Instance::create(descriptor);
  // A failed instance is reported with the same "no GPU adapter" prefix as a failed adapter
  // request.
  if (!instance) return Failure{"no GPU adapter: " + instance.error()};

  std::optional<gpu::Surface> surface;
  // The surface is made before the adapter request so the adapter can be asked to be compatible
  // with it.
  if (window) {
    auto made = instance.value().create_surface(*window);
    if (!made) return Failure{made.error()};
    surface = std::move(made.value());
  }

  // Offscreen, a default-constructed Surface is passed as the compatible surface.
  auto adapter = instance.value().request_adapter({.power_preference = gpu::PowerPreference::HighPerformance,
                                                   .force_fallback_adapter = false,
                                                   .compatible_surface = surface ? *surface : gpu::Surface()});
  if (!adapter) return Failure{"no GPU adapter: " + adapter.error()};
  const gpu::Features offered = adapter.value().features();

  // Required features are checked up front so the error names every missing one at once.
  const gpu::Features missing = config.required_features.without(offered);
  if (!missing.empty()) return Failure{"the GPU lacks the required features " + gpu::to_string(missing)};

  // Asks for all required features, plus each optional feature and timestamp queries only where
  // the adapter offers them; GpuTimer::create later checks the device for timestamp queries and
  // times nothing without them.
  const gpu::Features features =
      config.required_features | (offered & (config.optional_features | gpu::Feature::TimestampQuery));
  // Robust buffer access stays on unless the configuration asks for unchecked shaders (any nonzero
  // value).
  auto device = adapter.value().request_device({.label = "tessarin-native",
                                                .required_features = features,
                                                .required_limits = config.device_limits,
                                                .robust_buffer_access = config.unchecked_shaders == 0});
  if (!device) return Failure{"no GPU device: " + device.error()};

  // The flag is shared by the lost-device lambda and the context, so it stays alive for whichever
  // of them lasts longer.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // Errors not caught by an error scope go through the shim to be printed and dropped.
  device.value().set_uncaptured_error_callback(report_gpu_error_shim);
  device.value().set_device_lost_callback(
      [flag](gpu::DeviceLostReason reason, std::string_view message) { on_device_lost(flag, reason, message); });

  // Offscreen there is no surface to ask, so the format follows `linear_output` alone.
  gpu::TextureFormat format =
      config.linear_output ? gpu::TextureFormat::Bgra8Unorm : gpu::TextureFormat::Bgra8UnormSrgb;
  if (surface) {
    const gpu::SurfaceCapabilities caps = surface->get_capabilities(adapter.value());
    std::optional<gpu::TextureFormat> chosen = choose_surface_format(caps.formats, config.linear_output);
    // Only an empty format list fails here; any non-empty list yields some format.
    if (!chosen) return Failure{"the window's surface offers no format"};
    format = *chosen;
  }

  // The samplers and the queue come from the device before it is moved into the context.
  GpuContext context;
  context.adapter_info = adapter.value().get_info();
  context.linear = device.value().create_sampler({.label = "linear",
                                                  .mag_filter = gpu::FilterMode::Linear,
                                                  .min_filter = gpu::FilterMode::Linear,
                                                  .mipmap_filter = gpu::FilterMode::Nearest});
  // Only a label is given; every other sampler setting is the descriptor's default.
  context.nearest = device.value().create_sampler({.label = "nearest"});
  context.instance = std::move(instance.value());
  context.adapter = std::move(adapter.value());
  context.queue = device.value().get_queue();
  context.device = std::move(device.value());
  context.device_lost = std::move(flag);
  context.surface_format = format;
  context.unchecked_shaders = config.unchecked_shaders;
  // The surface is returned beside the context, not inside it, so the caller can hand it to the
  // presenter.
  return Created{std::move(context), std::move(surface)};
}

}  // namespace tessarin
