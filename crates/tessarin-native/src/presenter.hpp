// The window's surface and how a rendered frame reaches it: present mode (with the Fifo
// fallback), alpha mode, maximum frame latency, and the capped-resolution target
// "tessarin-capped" stretched onto the surface by the "tessarin-upscale" pass when the render
// size is smaller than the surface. A FrameTarget for the engine. Main thread only; an acquire
// that fails sets the runner's retry flag and costs one frame.
#pragma once

#include <cstdint>
#include <optional>

#include <tessarin/gpu.hpp>

#include "frame_target.hpp"
#include "gpu/gpu_context.hpp"

namespace tessarin {

class Presenter final : public FrameTarget {
 public:
  // Configures the surface (width and height at least 1). Prints the fallback line when the
  // present mode (0 Fifo, 1 Immediate, 2 Mailbox) is not offered.
  Presenter(GpuContext& gpu, gpu::Surface surface, std::uint32_t width, std::uint32_t height,
            std::uint32_t latency, std::uint8_t present_mode);

  // Keeps, replaces or drops the capped target for a render size.
  void set_render_size(GpuContext& gpu, std::uint32_t width, std::uint32_t height);
  // Reconfigures the surface when its size changed (both sides non-zero).
  void resize_surface(GpuContext& gpu, std::uint32_t width, std::uint32_t height);
  void present() { surface_.present(); }

  std::optional<AcquiredTarget> acquire(GpuContext& gpu) override;
  void finish(gpu::CommandEncoder& encoder, AcquiredTarget& target) override;

  // The runner's retry flag, set when an acquire gave up.
  std::uint8_t* retry = nullptr;
  const gpu::SurfaceConfiguration& configuration() const { return config_; }
  bool has_capped_target() const { return capped_.has_value(); }
  bool srgb_tagged() const { return configured_; }

 private:
  struct Capped {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    gpu::Texture texture;
    gpu::TextureView view;
    gpu::BindGroup bind_group;
  };

  gpu::Surface surface_;
  gpu::BindGroupLayout layout_;
  gpu::RenderPipeline pipeline_;
  std::optional<Capped> capped_;
  gpu::SurfaceConfiguration config_;
  bool configured_ = false;
};

}  // namespace tessarin
