// The media cache's uploads into the app's picture textures: "pixels" (one 28 x 16 layer per
// project), "stills" (eight 1920 x 1080 layers), "video-luma" and "video-chroma".
//
// Threading: main thread only. Errors: GPU problems go to the GPU layer's error report.
#pragma once

#include <tessarin/gpu.hpp>

#include "classes/media_cache.hpp"

namespace portfolio {

namespace gpu = tessarin::gpu;

class MediaTextures final : public MediaUploads {
 public:
  MediaTextures() = default;
  MediaTextures(gpu::Queue queue, gpu::Texture pixels, gpu::Texture stills, gpu::Texture luma, gpu::Texture chroma,
                std::uint64_t project_layers)
      : queue_(std::move(queue)), pixels_(std::move(pixels)), stills_(std::move(stills)), luma_(std::move(luma)),
        chroma_(std::move(chroma)), project_layers_(project_layers) {}

  void write_colour_grid(std::uint64_t project, std::span<const std::uint8_t> rgba) override;
  void write_still(std::uint32_t slot, std::span<const std::uint8_t> rgba) override;
  void write_video(const VideoFrame& frame) override;
  std::uint32_t video_width() const override { return 1280; }
  std::uint32_t video_height() const override { return 720; }

  std::uint64_t stills_written() const { return stills_written_; }

 private:
  gpu::Queue queue_;
  gpu::Texture pixels_;
  gpu::Texture stills_;
  gpu::Texture luma_;
  gpu::Texture chroma_;
  std::uint64_t project_layers_ = 0;
  std::uint64_t stills_written_ = 0;
};

}  // namespace portfolio
