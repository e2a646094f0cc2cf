// The app's record of what the media workers produced: per project its picture analysis, for up
// to eight projects a full 1920 x 1080 still resident in a layer of the "stills" texture
// (replaced least-recently-used first by request stamp), and at most four open clips, least
// recently shown first. It queues the still and clip jobs and applies every result; its uploads
// go through a `MediaUploads` (the GPU textures in the app, a recorder in tests).
//
// Threading: main thread only; it pushes to the shared queue and sets the paused and stop flags
// that the clips' decoding threads read. Errors: none; a still whose picture did not decode is
// not asked for again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "classes/media_queue.hpp"

namespace portfolio {

inline constexpr std::size_t still_slot_count = 8;
inline constexpr std::size_t open_clip_limit = 4;

// Where the cache's uploads go.
class MediaUploads {
 public:
  virtual ~MediaUploads() = default;
  // Layer `project` of "pixels": 28 x 16 RGBA8, 112 bytes per row.
  virtual void write_colour_grid(std::uint64_t project, std::span<const std::uint8_t> rgba) = 0;
  // Layer `slot` of "stills": 1920 x 1080 RGBA8, 7680 bytes per row.
  virtual void write_still(std::uint32_t slot, std::span<const std::uint8_t> rgba) = 0;
  // The video planes: luma (width bytes a row) and interleaved chroma (2 x ceil(width / 2) a row).
  virtual void write_video(const VideoFrame& frame) = 0;
  // The size of the video textures.
  virtual std::uint32_t video_width() const = 0;
  virtual std::uint32_t video_height() const = 0;
};

// One open clip, as its video result delivered it.
struct OpenClip {
  std::uint64_t project = 0;
  std::shared_ptr<VideoPlayback> playback;
  double duration = 0.0;
  std::uint64_t last_frame = 0;  // the sequence of the last uploaded frame
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ColourDescription colour;
  ColourFlags flags;

  // kind.y of a KIND_VIDEO instance: BT.601 flag + 2 x full-range flag.
  std::uint32_t colour_bits() const { return (flags.bt601 != 0 ? 1u : 0u) | (flags.full_range != 0 ? 2u : 0u); }
};

struct ProjectAnalysis {
  std::vector<float> luma;  // 54 x 96, zero until analysed
  std::uint8_t resident = 0;
  std::uint8_t analysed = 0;
  std::uint8_t bright = 0;
};

// Per project, the embedded bytes of its picture and of its clip (either may be absent).
struct MediaSources {
  std::vector<std::optional<std::span<const std::uint8_t>>> pictures;
  std::vector<std::optional<std::span<const std::uint8_t>>> videos;
};

class MediaCache {
 public:
  MediaCache() = default;
  MediaCache(std::shared_ptr<MediaQueue> queue, MediaReceiver results, MediaSources sources);

  // Marks the project's still as used now, or queues an urgent still job for it once.
  void request_still(std::uint64_t project);
  // Applies one result.
  void receive(MediaUploads& uploads, MediaResult result);
  // Applies every result waiting in the channel, without blocking; the count applied.
  std::size_t receive_waiting(MediaUploads& uploads);
  // Uploads the focused video project's newest frame when one was published since the last.
  void upload_video_frame(MediaUploads& uploads);

  // The slot (layer of "stills") holding the project's still.
  std::optional<std::uint32_t> still_slot(std::uint64_t project) const;
  bool still_pending(std::uint64_t project) const;
  OpenClip* open_clip(std::uint64_t project);
  const OpenClip* open_clip(std::uint64_t project) const;
  // Moves the clip to the end of the list (most recently shown).
  void touch_clip(std::uint64_t project);
  // Queues the project's clip once (urgent); false when it has none or it is already requested.
  bool request_video(std::uint64_t project);
  // Stops every open clip and lets go of them.
  void stop_clips();
  // The app's end: every open clip stops, the queue closes, the workers finish their jobs and are
  // joined, and the clips of results nobody applied stop too.
  void shut_down(MediaWorkers& workers);
  std::size_t project_count() const { return analyses.size(); }

  // Fields in their documented order.
  std::optional<std::uint64_t> focused_video;
  std::array<std::optional<std::uint64_t>, still_slot_count> still_slots{};
  std::optional<std::uint64_t> video_project;  // whose frame is in the video textures
  MediaReceiver results;
  std::shared_ptr<MediaQueue> queue;
  MediaSources sources;
  std::vector<OpenClip> open_clips;
  std::vector<std::uint8_t> video_requested;
  std::vector<std::uint8_t> still_requested;
  std::vector<std::uint8_t> still_failed;  // a still job answered without a picture
  std::vector<ProjectAnalysis> analyses;
  std::array<std::uint64_t, still_slot_count> stamps{};
  std::uint64_t clock = 0;

 private:
  void receive_picture(MediaUploads& uploads, PictureResult& result);
  void receive_video(VideoResult& result);
};

// The 96 x 54 luminance grid of a video frame under the clip's colour flags.
void video_luma_grid(const VideoFrame& frame, ColourFlags flags, std::span<float> grid);
// Has the playback's decoding thread compute that grid into each frame's `analysis` before it
// publishes the frame, so the main thread only copies it. Call before the thread starts.
void analyse_frames_when_published(VideoPlayback& playback, ColourFlags flags);

}  // namespace portfolio
