// What the media path needs of a project clip: its shared playback state, its colour facts and
// the opening step a media worker runs (load the clip, read its colours, start its decoding
// thread).
//
// Threading: `open_video` runs on a media worker. The playback's flags are single bytes written
// by the app and read by the decoding thread without locks; its frame slots are guarded by their
// own mutexes. Errors: a clip that does not load or whose thread cannot start opens nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace portfolio {

// What a clip's first sequence parameter set says about its colours.
struct ColourFlags {
  std::uint8_t bt601 = 0;
  std::uint8_t full_range = 0;
};
struct ColourDescription {
  std::uint8_t full_range = 0;
  std::uint8_t matrix_class = 2;  // 0 BT.601, 1 BT.709, 2 unspecified
};

// One decoded frame: a full-size luma plane and a half-size interleaved U/V plane.
struct VideoFrame {
  std::vector<std::uint8_t> luma;
  std::vector<std::uint8_t> chroma;
  std::uint64_t sequence = 0;
  double pts = 0.0;
  std::uint32_t height = 0;
  std::uint32_t width = 0;
};

// The state shared between a clip's decoding thread and the app.
struct VideoPlayback {
  std::mutex error_mutex;
  std::optional<std::string> error;
  std::mutex pool_mutex;
  std::vector<VideoFrame> pool;  // at most 3 frames kept for reuse
  std::mutex latest_mutex;
  std::optional<VideoFrame> latest;
  std::atomic<std::uint64_t> published_count{0};
  std::atomic<std::uint8_t> loop{0};
  std::atomic<std::uint8_t> state{0};
  std::atomic<std::uint8_t> paused{0};
  std::atomic<std::uint8_t> stop{0};
};

// A clip opened by a worker, its decoding thread running.
struct OpenedVideo {
  std::shared_ptr<VideoPlayback> playback;
  ColourFlags flags;
  ColourDescription colour;
  double duration = 0.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Loads the clip (once for its colour flags, once to play), makes its playback with loop on and
// starts its "tessarin-video" thread; none when it does not load or the thread cannot start.
std::optional<OpenedVideo> open_video(std::span<const std::uint8_t> bytes);

// Gives a frame's buffers back to the playback's pool (at most 3 kept) or frees them.
void recycle_frame(VideoPlayback& playback, VideoFrame&& frame);

}  // namespace portfolio
