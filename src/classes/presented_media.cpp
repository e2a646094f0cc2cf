// The presented project's still request (with the offscreen wait) and its clip's focus.
#include "classes/presented_media.hpp"

namespace portfolio {

void request_presented_still(MediaCache& cache, MediaUploads& uploads, std::uint64_t project, bool offscreen) {
  cache.request_still(project);
  if (!offscreen) return;
  cache.request_still(project);
  // Captures must show the still: apply results until it is resident or its job has answered.
  while (!cache.still_slot(project) && cache.still_pending(project)) {
    MediaResult result;
    if (!cache.results.receive(result)) break;  // no worker is left to answer
    cache.receive(uploads, std::move(result));
  }
}

void present_video(MediaCache& cache, std::optional<std::uint64_t> presented) {
  const auto pause = [&](std::uint64_t project) {
    if (OpenClip* clip = cache.open_clip(project)) clip->playback->paused.store(1, std::memory_order_relaxed);
  };
  if (!presented) {
    if (cache.focused_video) {
      pause(*cache.focused_video);
      cache.focused_video.reset();
    }
    return;
  }
  const std::uint64_t p = *presented;
  if (cache.focused_video == p) return;
  if (cache.focused_video) pause(*cache.focused_video);
  cache.focused_video = p;
  if (OpenClip* clip = cache.open_clip(p)) {
    clip->playback->paused.store(0, std::memory_order_relaxed);
    cache.touch_clip(p);
    return;
  }
  cache.request_video(p);
}

}  // namespace portfolio
