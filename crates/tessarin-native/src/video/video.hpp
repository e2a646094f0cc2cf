// tessarin video: project clips from MP4 bytes to paced luma/chroma frames.
// VideoClip::load reads an MP4 file held in memory (our own length-checked ISO-BMFF reader; one
// avc1 track) and copies out its parameter sets and samples with their presentation times.
// read_sps_colour walks a clip's SPS to its VUI for the colour range and matrix. A decoding
// thread ("tessarin-video", OpenH264 in software) decodes a clip pass after pass, puts pictures
// back into presentation order, sleeps until each is due and publishes it in the clip's shared
// VideoPlayback. No audio, no seeking, no hardware decoding, no container other than MP4.
// Threading: VideoClip::load and read_sps_colour touch nothing shared and run on any thread.
// The decoding thread owns its VideoClip and shares only the VideoPlayback (held by shared_ptr,
// so it never outlives what it reads). Flags are one-byte atomics set by the app at any time;
// error, pool and latest are each behind their own mutex, never held together.
// Errors: load returns an error text (never throws, never reads outside the bytes); the thread
// stores its error text in VideoPlayback and ends; errors of single samples are not reported.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tessarin::video {

// [SECTION] Clips

// One sample in AVCC form: each NAL unit behind its big-endian length of NAL-length-size bytes.
struct VideoSample {
  std::vector<std::uint8_t> bytes;
  double pts = 0.0;       // presentation time, seconds
  std::uint8_t sync = 0;  // 1 for a sync (key) sample
};

class ClipLoad;

// A whole clip copied out of its file; moved into the decoding thread.
struct VideoClip {
  std::vector<std::vector<std::uint8_t>> sps;  // NAL units with header byte, no prefix
  std::vector<std::vector<std::uint8_t>> pps;
  std::vector<VideoSample> samples;            // in sample-number order
  double duration = 0.0;                       // seconds, whole microseconds
  double frame_interval = 1.0 / 30.0;          // seconds
  std::uint64_t nal_length_size = 4;           // 1 to 4
  std::uint32_t width = 0;                     // as the track header says
  std::uint32_t height = 0;

  // Reads an MP4 file; the clip, or an error text ("no H.264 track" when no track is avc1).
  static ClipLoad load(std::span<const std::uint8_t> bytes);
};

// Either a clip or the reason it did not load.
class ClipLoad {
 public:
  ClipLoad(VideoClip clip) : state_(std::move(clip)) {}
  ClipLoad(std::string error) : state_(std::move(error)) {}
  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  VideoClip& value() & { return std::get<0>(state_); }
  const VideoClip& value() const& { return std::get<0>(state_); }
  VideoClip&& value() && { return std::get<0>(std::move(state_)); }
  const std::string& error() const { return std::get<1>(state_); }

 private:
  std::variant<VideoClip, std::string> state_;
};

// [SECTION] Colour description of a clip's SPS

// Reduction for the renderer's first look at a clip.
struct ColourFlags {
  std::uint8_t bt601 = 0;       // 1 when the matrix is BT.601
  std::uint8_t full_range = 0;  // 1 for full-range samples
};

// Reduction carried with an opened clip.
struct ColourDescription {
  std::uint8_t full_range = 0;  // 0 or 1
  std::uint8_t matrix = 2;      // 0 BT.601, 1 BT.709, 2 unspecified
};

// How far the SPS walk got.
enum class SpsOutcome : std::uint8_t {
  incomplete,      // ran out of data, too short, or no SPS at all
  no_vui,
  no_signal_type,
  range_only,      // signal type without a colour description
  described,       // signal type with matrix_coefficients
};

struct SpsColour {
  SpsOutcome outcome = SpsOutcome::incomplete;
  std::uint8_t full_range = 0;
  std::uint8_t matrix_coefficients = 2;

  ColourFlags flags() const;
  ColourDescription description() const;
};

// Walks one SPS NAL unit (header byte included, emulation prevention still in); an empty span
// is an incomplete walk.
SpsColour read_sps_colour(std::span<const std::uint8_t> sps_nal);

// [SECTION] Frames and playback

// Two planes ready for upload: full-size luma, half-size interleaved chroma (U0 V0 U1 V1 ...).
struct VideoFrame {
  std::vector<std::uint8_t> luma;    // width x height
  std::vector<std::uint8_t> chroma;  // ceil(height/2) rows of 2 x ceil(width/2)
  std::vector<float> analysis;       // the playback's `analyse` output, made before publication
  std::uint64_t sequence = 0;        // frame counter when published
  std::uint64_t staged = 0;          // the playback's `stage` stamp of a copy of the planes (0: none)
  double pts = 0.0;                  // seconds, loop offset included
  std::uint32_t height = 0;
  std::uint32_t width = 0;
};

// A 4:2:0 picture as the decoder hands it over, borrowed for one call.
struct DecodedPicture {
  const std::uint8_t* y = nullptr;
  const std::uint8_t* u = nullptr;
  const std::uint8_t* v = nullptr;
  std::uint64_t y_stride = 0;
  std::uint64_t uv_stride = 0;
  bool luma_present = true;
  double pts = 0.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The time source of pacing: the monotonic clock, or a test's fake.
class PlaybackClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~PlaybackClock() = default;
  virtual time_point now() = 0;
  // Sleeps until `deadline` (resuming after interruptions).
  virtual void sleep_until(time_point deadline) = 0;
};

// The process's monotonic clock.
PlaybackClock& steady_playback_clock();

// The record one clip's thread and the app share (by shared_ptr).
class VideoPlayback {
 public:
  // Flags: single bytes, relaxed loads and stores.
  std::atomic<std::uint8_t> loop{1};    // the worker sets it before the thread starts
  std::atomic<std::uint8_t> state{0};   // the thread sets 2 at the start of each pass
  std::atomic<std::uint8_t> paused{0};  // the app: hold the next frame while 1
  std::atomic<std::uint8_t> stop{0};    // the app: end at the next test

  static constexpr std::size_t pool_limit = 3;

  // Run by `present` on the decoding thread for every frame before it is published, to fill
  // its `analysis`; set before the thread starts and never after (empty: no analysis).
  std::function<void(VideoFrame&)> analyse;
  // Run by `present` on the decoding thread once the frame is due (after any pause) and numbered,
  // just before it is published, unless stop is set: it may copy the planes elsewhere and stamp
  // the frame's `staged`. Set before the thread starts and never after (empty: nothing is staged).
  std::function<void(VideoFrame&)> stage;

  // The sequence number of the frame in latest (0 before the first).
  std::uint64_t published_count() const { return published_.load(std::memory_order_acquire); }

  // Calls fn(const VideoFrame*) with latest locked (nullptr before the first frame).
  template <class Fn>
  void with_latest(Fn&& fn) const {
    std::lock_guard lock(latest_mutex_);
    fn(latest_ ? &*latest_ : static_cast<const VideoFrame*>(nullptr));
  }

  // Why the thread stopped, when it failed.
  std::optional<std::string> error() const;
  void set_error(std::string text);

  // Frames whose buffers the pool holds now.
  std::size_t pool_size() const;

  // Builds one frame from a decoded picture and appends it. Its buffers come from `spare` when
  // given and not empty, else from the pool, else they are new.
  void convert_frame(const DecodedPicture& picture, double time_offset,
                     std::vector<VideoFrame>& reorder, std::vector<VideoFrame>* spare = nullptr);

  // Waits until the frame is due (holding while paused, which moves `start` forward) and
  // publishes it. The displaced frame goes back to the pool while it holds fewer than 3; else it
  // goes to `spare` when given and below its capacity, else it is freed.
  void present(VideoFrame frame, std::uint64_t& frame_counter, PlaybackClock::time_point& start,
               PlaybackClock& clock, std::vector<VideoFrame>* spare = nullptr);

 private:
  mutable std::mutex error_mutex_;
  std::optional<std::string> error_;
  mutable std::mutex pool_mutex_;
  std::vector<VideoFrame> pool_;
  mutable std::mutex latest_mutex_;
  std::optional<VideoFrame> latest_;
  std::atomic<std::uint64_t> published_{0};
};

// [SECTION] The decoding thread

// The thread body: decodes, reorders, paces and publishes until the end of a pass without loop,
// the stop flag or an error. Runs on the calling thread; tests call it directly.
void run_video_thread(VideoClip clip, std::shared_ptr<VideoPlayback> playback,
                      PlaybackClock& clock);

// Runs `body` on a new detached thread; throws std::system_error when no thread can be made.
using ThreadStart = void (*)(std::function<void()> body);

// The process's own ThreadStart: a std::thread, detached.
void start_detached_thread(std::function<void()> body);

// Starts the detached "tessarin-video" thread on the monotonic clock. It holds its own share of
// the playback; setting stop ends it at its next test (before the next sample, or after the
// current 8 ms pause step), after which it releases everything. False when no thread could be
// made: the reason is in the playback's error slot, and the clip is released.
[[nodiscard]] bool start_video_thread(VideoClip clip, std::shared_ptr<VideoPlayback> playback,
                                      ThreadStart start = start_detached_thread);

// Decoding threads started by start_video_thread that have not ended yet.
std::uint64_t running_video_threads();

}  // namespace tessarin::video
