#include <thread>
#include "video/video.hpp"
namespace tessarin::video {
namespace { std::atomic<std::uint64_t> running{0}; }
void run_video_thread(VideoClip, std::shared_ptr<VideoPlayback>, PlaybackClock&) {}
void start_video_thread(VideoClip clip, std::shared_ptr<VideoPlayback> playback) {
  running.fetch_add(1);
  std::thread([clip = std::move(clip), playback = std::move(playback)]() mutable {
    run_video_thread(std::move(clip), std::move(playback), steady_playback_clock());
    running.fetch_sub(1);
  }).detach();
}
std::uint64_t running_video_threads() { return running.load(); }
}
