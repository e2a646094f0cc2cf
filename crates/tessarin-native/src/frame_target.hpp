// Where a frame's final pass draws: the window's presenter or the offscreen texture. A table of
// two operations: acquire (once a frame, may fail for the window) and finish (last work recorded
// into the frame's encoder). Main thread only.
#pragma once

#include <optional>

#include <tessarin/gpu.hpp>

namespace tessarin {

struct GpuContext;

struct AcquiredTarget {
  gpu::TextureView view;                  // the final pass's colour attachment
  std::optional<gpu::Texture> surface;    // the window's surface texture, presented afterwards
};

class FrameTarget {
 public:
  virtual ~FrameTarget() = default;
  virtual std::optional<AcquiredTarget> acquire(GpuContext& gpu) = 0;
  virtual void finish(gpu::CommandEncoder& encoder, AcquiredTarget& target) = 0;
};

}  // namespace tessarin
