// The media cache's uploads into the app's picture textures: "pixels" (one 28 x 16 layer per
// project), "stills" (eight 1920 x 1080 layers), "video-luma" and "video-chroma". With video
// upload slots, a frame staged by its decoding thread is copied from its slot by the frame's
// encoder (`record_video_copy`); any other frame is written from its planes through the queue.
//
// Threading: main thread only. Errors: GPU problems go to the GPU layer's error report.
#pragma once

#include <memory>

#include <tessarin/gpu.hpp>

#include "classes/media_cache.hpp"
#include "classes/video_uploads.hpp"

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

  // Makes the video upload slots (buffers on `device`) for the decoding threads to stage into.
  void make_video_slots(const gpu::Device& device);
  // The slots to hand to the clips' decoding threads; none without `make_video_slots`.
  std::shared_ptr<VideoSlots> video_slots() const;
  // Records the copy of the slot taken by the last `write_video` into the frame's encoder, before
  // its passes; buffers copied from in earlier frames are mapped again.
  void record_video_copy(gpu::CommandEncoder& encoder);

  std::uint64_t stills_written() const { return stills_written_; }

 private:
  gpu::Queue queue_;
  gpu::Texture pixels_;
  gpu::Texture stills_;
  gpu::Texture luma_;
  gpu::Texture chroma_;
  std::uint64_t project_layers_ = 0;
  std::uint64_t stills_written_ = 0;
  std::unique_ptr<VideoUploads> video_uploads_;  // heap: its map callbacks point at it
};

}  // namespace portfolio
