// Texture writes of the media cache.
#include "classes/media_textures.hpp"

namespace portfolio {

void MediaTextures::write_colour_grid(std::uint64_t project, std::span<const std::uint8_t> rgba) {
  // An out-of-range layer or a short buffer is skipped without a report; only the first 28 x 16 x
  // 4 = 1,792 bytes are written, so a longer buffer is accepted.
  if (project >= project_layers_ || rgba.size() < std::size_t{colour_grid_columns} * colour_grid_rows * 4) return;
  queue_.write_texture({.texture = pixels_, .origin = {0, 0, static_cast<std::uint32_t>(project)}},
                       std::as_bytes(rgba.first(std::size_t{colour_grid_columns} * colour_grid_rows * 4)),
                       {.bytes_per_row = colour_grid_columns * 4, .rows_per_image = colour_grid_rows},
                       {colour_grid_columns, colour_grid_rows, 1});
}

void MediaTextures::write_still(std::uint32_t slot, std::span<const std::uint8_t> rgba) {
  const std::size_t bytes = std::size_t{still_width} * still_height * 4;
  // One still is 1920 x 1080 x 4 = 8,294,400 bytes.
  if (slot >= still_slot_count || rgba.size() < bytes) return;
  queue_.write_texture({.texture = stills_, .origin = {0, 0, slot}}, std::as_bytes(rgba.first(bytes)),
                       {.bytes_per_row = still_width * 4, .rows_per_image = still_height}, {still_width, still_height, 1});
  // Counts only writes that reached the queue, not skipped ones.
  ++stills_written_;
}

void MediaTextures::write_video(const VideoFrame& frame) {
  const std::uint32_t w = frame.width, h = frame.height;
  // The chroma plane is half size, rounded up: a frame 1281 wide has 641 chroma columns of two
  // bytes each.
  const std::uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  // A frame that does not match the 1280 x 720 textures is dropped, not scaled.
  if (w != video_width() || h != video_height()) return;
  if (frame.luma.size() < std::size_t{w} * h || frame.chroma.size() < std::size_t{cw} * 2 * ch) return;
  // When the slots take the frame, the copy is recorded later by record_video_copy, and neither
  // queue write below happens.
  if (video_uploads_ && video_uploads_->take(frame)) return;  // copied from its slot
  queue_.write_texture({.texture = luma_}, std::as_bytes(std::span(frame.luma).first(std::size_t{w} * h)),
                       {.bytes_per_row = w, .rows_per_image = h}, {w, h, 1});
  queue_.write_texture({.texture = chroma_}, std::as_bytes(std::span(frame.chroma).first(std::size_t{cw} * 2 * ch)),
                       {.bytes_per_row = 2 * cw, .rows_per_image = ch}, {cw, ch, 1});
}

void MediaTextures::make_video_slots(const gpu::Device& device) {
  video_uploads_ = std::make_unique<VideoUploads>(device, luma_, chroma_);
}

std::shared_ptr<VideoSlots> MediaTextures::video_slots() const {
  return video_uploads_ ? video_uploads_->slots() : nullptr;
}

void MediaTextures::record_video_copy(gpu::CommandEncoder& encoder) {
  if (video_uploads_) video_uploads_->record(encoder);
}

}  // namespace portfolio
