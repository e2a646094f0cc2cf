// Opening a project clip for the media workers.
#include "classes/media_video.hpp"

namespace portfolio {

std::optional<OpenedVideo> open_video(std::span<const std::uint8_t>) {
  // No decoder is linked into this build yet: every clip stays closed.
  return std::nullopt;
}

void recycle_frame(VideoPlayback& playback, VideoFrame&& frame) {
  std::lock_guard lock(playback.pool_mutex);
  if (playback.pool.size() < 3) playback.pool.push_back(std::move(frame));
}

}  // namespace portfolio
