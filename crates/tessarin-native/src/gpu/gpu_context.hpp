// GpuContext: the framework's one connection to the GPU (instance, adapter, device, queue), the
// adapter's information, the two shared samplers "linear" and "nearest", the format frames are
// presented in, the device-lost flag and the unchecked-shaders flag.
//
// Threading: made and used on the main thread; the device-lost flag is atomic and may be set
// from the device-lost callback wherever the layer runs it.
// Errors: GpuContext::create returns an error text and prints nothing; GPU errors reported later
// go to report_gpu_error, a lost device to on_device_lost.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <tessarin/gpu.hpp>

namespace tessarin {

// The GPU part of the application's configuration.
struct GpuConfig {
  std::optional<gpu::Limits> device_limits;  // none: the adapter's own limits
  gpu::Features optional_features;           // requested where the adapter offers them
  gpu::Features required_features;           // the adapter must offer all of them
  bool linear_output = true;                 // present in a non-sRGB format
  uint8_t unchecked_shaders = 0;             // 1: shader modules without run-time checks
};

struct GpuContext {
  gpu::AdapterInfo adapter_info;
  gpu::Instance instance;
  gpu::Adapter adapter;
  gpu::Device device;  // labelled "tessarin-native"
  gpu::Queue queue;
  gpu::Sampler linear;   // "linear": clamp to edge, linear mag/min, nearest mip
  gpu::Sampler nearest;  // "nearest": clamp to edge, nearest everywhere
  // Set by on_device_lost; the runner replaces the whole context when it reads true.
  std::shared_ptr<std::atomic<bool>> device_lost;
  gpu::TextureFormat surface_format = gpu::TextureFormat::Bgra8Unorm;
  uint8_t unchecked_shaders = 0;

  struct Created;
  // Blocks until adapter and device are granted. With a window, also returns its surface (which
  // then belongs to the presenter). `instance` carries the validation layer and test seams; the
  // program passes the default.
  static gpu::Result<Created> create(const GpuConfig& config, const std::optional<gpu::SurfaceSource>& window,
                                     const gpu::InstanceDescriptor& instance = {});
};

struct GpuContext::Created {
  GpuContext context;
  std::optional<gpu::Surface> surface;
};

// The presented format among a surface's formats (in its order); none for an empty list.
std::optional<gpu::TextureFormat> choose_surface_format(std::span<const gpu::TextureFormat> formats, bool linear);

// The device-lost callback: anything but an explicit destruction prints
// "[tessarin-native] the GPU was lost: {}" and sets the flag.
void on_device_lost(const std::shared_ptr<std::atomic<bool>>& flag, gpu::DeviceLostReason reason,
                    std::string_view message);

// The uncaptured-error handler: prints "[tessarin-native] GPU error: {}" and drops the error.
void report_gpu_error(gpu::ErrorType type, std::string_view message);
// The entry the layer calls; only forwards to report_gpu_error.
void report_gpu_error_shim(gpu::ErrorType type, std::string_view message);

}  // namespace tessarin
