// The upload slots' buffers: lent while mapped, copied into the video textures, mapped again.
#include "classes/video_uploads.hpp"

#include <string>

namespace portfolio {

VideoUploads::VideoUploads(const gpu::Device& device, gpu::Texture luma, gpu::Texture chroma)
    : slots_(std::make_shared<VideoSlots>(VideoPlaneLayout::for_size(luma.width(), luma.height()))),
      luma_(std::move(luma)),
      chroma_(std::move(chroma)) {
  for (std::size_t k = 0; k < VideoSlots::count; ++k) {
    const std::string label = "video-upload-" + std::to_string(k);
    buffers_[k] = device.create_buffer({.label = label,
                                        .size = slots_->layout().bytes,
                                        .usage = gpu::BufferUsage::MapWrite | gpu::BufferUsage::CopySrc,
                                        .mapped_at_creation = true});
    slots_->provide(k, buffers_[k].get_mapped_range());
  }
}

VideoUploads::~VideoUploads() {
  slots_->close();
  // A map still on its way answers Aborted, which `mapped` ignores.
  for (gpu::Buffer& buffer : buffers_) buffer.destroy();
}

bool VideoUploads::take(const VideoFrame& frame) {
  const std::optional<std::size_t> k = slots_->take(frame);
  if (!k) return false;
  // A slot taken before and never copied: this frame replaces it.
  for (Lane& lane : lanes_)
    if (lane == Lane::to_copy) lane = Lane::copied;
  buffers_[*k].unmap();
  lanes_[*k] = Lane::to_copy;
  return true;
}

void VideoUploads::record(gpu::CommandEncoder& encoder) {
  for (std::size_t k = 0; k < VideoSlots::count; ++k) {
    if (lanes_[k] != Lane::copied) continue;
    lanes_[k] = Lane::mapping;
    // Two words of capture: the callback is stored without an allocation.
    buffers_[k].map_async(gpu::MapMode::Write, 0, gpu::kWholeSize,
                          [this, k](gpu::MapAsyncStatus status) { mapped(k, status); });
  }
  const VideoPlaneLayout& l = slots_->layout();
  const auto w = static_cast<std::uint32_t>(l.width), h = static_cast<std::uint32_t>(l.height);
  for (std::size_t k = 0; k < VideoSlots::count; ++k) {
    if (lanes_[k] != Lane::to_copy) continue;
    lanes_[k] = Lane::copied;
    encoder.copy_buffer_to_texture(
        {.buffer = buffers_[k], .layout = {.bytes_per_row = static_cast<std::uint32_t>(l.luma_pitch), .rows_per_image = h}},
        {.texture = luma_}, {w, h, 1});
    encoder.copy_buffer_to_texture({.buffer = buffers_[k],
                                    .layout = {.offset = l.chroma_offset,
                                               .bytes_per_row = static_cast<std::uint32_t>(l.chroma_pitch),
                                               .rows_per_image = (h + 1) / 2}},
                                   {.texture = chroma_}, {(w + 1) / 2, (h + 1) / 2, 1});
  }
}

void VideoUploads::mapped(std::size_t slot, gpu::MapAsyncStatus status) {
  // Aborted (the buffer destroyed: this record may be going away) or Error (the device lost):
  // the slot stays out of use.
  if (status != gpu::MapAsyncStatus::Success) return;
  lanes_[slot] = Lane::lent;
  slots_->provide(slot, buffers_[slot].get_mapped_range());
}

}  // namespace portfolio
