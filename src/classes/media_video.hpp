// What the media path needs of a project clip: its shared playback state, its colour facts and
// the opening step a media worker runs (load the clip, read its colours, start its decoding
// thread, which stages its frames into the app's video upload slots when given).
//
// Threading: `open_video` runs on a media worker. The playback's flags are single bytes written
// by the app and read by the decoding thread without locks; its frame slots are guarded by their
// own mutexes. Errors: a clip that does not load or whose thread cannot start opens nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "video/video.hpp"

namespace portfolio {

class VideoSlots;

using tessarin::video::ColourDescription;
using tessarin::video::ColourFlags;
using tessarin::video::VideoFrame;
using tessarin::video::VideoPlayback;

// A clip opened by a worker, its decoding thread running.
struct OpenedVideo {
  std::shared_ptr<VideoPlayback> playback;
  ColourFlags flags;
  ColourDescription colour;
  double duration = 0.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Loads the clip (once for its colour flags, once to play), makes its playback with loop on
// (staging its frames into `slots` when given) and starts its "tessarin-video" thread with
// `start`; none when it does not load or the thread cannot start (then nothing of the clip is
// kept).
std::optional<OpenedVideo> open_video(
    std::span<const std::uint8_t> bytes,
    tessarin::video::ThreadStart start = tessarin::video::start_detached_thread,
    std::shared_ptr<VideoSlots> slots = nullptr);

}  // namespace portfolio
