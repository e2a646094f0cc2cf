// The media workers: a small pool of threads that decode project pictures (a coarse luminance
// grid, a coarse colour grid, a brightness flag, and the full pixels of a 1920 x 1080 still) and
// open project clips, fed through one shared `MediaQueue` and answering over one results channel.
//
// Threading: `MediaQueue::push` and `close` may be called from any thread (one leaf mutex held
// only to move a job); workers sleep on the queue's condition variable. Each result belongs to
// its receiver once sent; the results channel has many senders (the workers) and one receiver
// (the main thread). `MediaWorkers::join` closes nothing by itself: close the queue first.
// Errors: a picture that does not decode or a clip that does not open produces no result, except
// that a still job always answers (without an analysis when the picture did not decode), so that
// whoever waits for it stops waiting. Only a worker thread that cannot start is fatal ("a worker
// thread starts").
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <variant>
#include <vector>

#include "classes/media_video.hpp"
#include "utils/channel.hpp"

namespace portfolio {

inline constexpr std::uint64_t MEDIA_PICTURE = 0;  // analysis only
inline constexpr std::uint64_t MEDIA_VIDEO = 1;
inline constexpr std::uint64_t MEDIA_STILL = 2;    // analysis plus full pixels

struct MediaJob {
  std::uint64_t kind = MEDIA_PICTURE;
  std::uint64_t project = 0;
  std::span<const std::uint8_t> bytes;  // compiled into the program, never freed
};
static_assert(sizeof(MediaJob) == 32);

class MediaQueue {
 public:
  MediaQueue();
  // Urgent jobs go to the front, others to the back; wakes one worker. A closed queue still
  // accepts jobs (nobody takes them).
  void push(const MediaJob& job, bool urgent);
  // The next job, waiting while there is none; none once the queue is closed.
  std::optional<MediaJob> take();
  // Marks the queue closed and wakes every worker.
  void close();
  std::size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::deque<MediaJob> jobs_;
  std::uint8_t closed_ = 0;
  std::condition_variable wake_;
};

inline constexpr std::uint32_t luma_grid_columns = 96;
inline constexpr std::uint32_t luma_grid_rows = 54;
inline constexpr std::uint32_t colour_grid_columns = 28;
inline constexpr std::uint32_t colour_grid_rows = 16;
inline constexpr std::uint32_t still_width = 1920;
inline constexpr std::uint32_t still_height = 1080;

struct PictureAnalysis {
  std::vector<float> luma;           // 54 rows x 96 columns, 0..1
  std::vector<std::uint8_t> colour;  // 16 rows x 28 columns of RGBA8, alpha 255
  std::uint8_t bright = 0;           // mean luma above 0.55
};

struct PictureResult {
  std::uint64_t project = 0;
  std::uint8_t decoded = 1;            // 0: a still job whose picture did not decode (no analysis)
  PictureAnalysis analysis;
  std::vector<std::uint8_t> pixels;    // RGBA8 1920 x 1080, or empty
  std::uint8_t still = 0;              // 1 when it answers a still job
};

struct VideoResult {
  std::uint64_t project = 0;
  ColourFlags flags;
  std::shared_ptr<VideoPlayback> playback;
  double duration = 0.0;
  std::uint64_t frame = 0;  // always 0: the clip's last uploaded frame number
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ColourDescription colour;
};

using MediaResult = std::variant<PictureResult, VideoResult>;
using MediaSender = ChannelSender<MediaResult>;
using MediaReceiver = ChannelReceiver<MediaResult>;

// RGB of a bilinear sample at (x, y) (pixel centres at half-integers, edges clamped), 0..255.
struct Rgb {
  float r = 0, g = 0, b = 0;
};
Rgb sample_bilinear(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, double x,
                    double y);

// The grids and flag of a decoded RGBA8 picture (5,184 + 448 samples whatever its size).
PictureAnalysis analyse_picture(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// What one job yields; none for a job that answers nothing. Clips it opens stage their frames
// into `slots` when given.
std::optional<MediaResult> run_media_job(const MediaJob& job, const std::shared_ptr<VideoSlots>& slots = nullptr);

// The worker body: takes jobs until the queue closes.
void media_worker(std::shared_ptr<MediaQueue> queue, MediaSender results, std::shared_ptr<VideoSlots> slots = nullptr);

// 1 below 3 hardware threads, else threads - 2, at most 4.
std::uint32_t media_worker_count(std::uint64_t hardware_threads);

// The pool: threads "projects-media-0" ... owned here and joined by `join` (after the queue was
// closed) or by the destructor.
class MediaWorkers {
 public:
  MediaWorkers() = default;
  MediaWorkers(const MediaWorkers&) = delete;
  MediaWorkers& operator=(const MediaWorkers&) = delete;
  MediaWorkers(MediaWorkers&&) = default;
  MediaWorkers& operator=(MediaWorkers&&) = default;
  ~MediaWorkers() { join(); }

  // Starts `count` workers (their clips staging into `slots` when given); false when a thread
  // could not be created.
  bool start(std::uint32_t count, const std::shared_ptr<MediaQueue>& queue, const MediaSender& results,
             const std::shared_ptr<VideoSlots>& slots = nullptr);
  void join();
  std::size_t size() const { return threads_.size(); }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace portfolio
