// [SECTION] The queue
// [SECTION] Picture analysis
// [SECTION] Jobs and workers
#include "classes/media_queue.hpp"

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>

#include "desktop.hpp"

namespace portfolio {

// [SECTION] The queue

MediaQueue::MediaQueue() = default;

void MediaQueue::push(const MediaJob& job, bool urgent) {
  {
    std::lock_guard lock(mutex_);
    if (urgent) {
      // push_front makes urgent jobs last-in first-out among themselves: urgent pushes A then B
      // are taken B first, and both are taken before any job pushed without urgency.
      jobs_.push_front(job);
    } else {
      jobs_.push_back(job);
    }
  }
  // The notify comes after the lock scope ends, so the woken worker does not wake only to block on
  // a mutex still held here.
  wake_.notify_one();
}

std::optional<MediaJob> MediaQueue::take() {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups and a notify that arrived before this wait began.
  wake_.wait(lock, [&] { return closed_ != 0 || !jobs_.empty(); });
  // Closing wins over waiting jobs: once closed, take returns none even while jobs remain, so
  // those jobs are never run.
  if (closed_ != 0) return std::nullopt;
  MediaJob job = jobs_.front();
  jobs_.pop_front();
  return job;
}

void MediaQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = 1;
  }
  // notify_all, because every sleeping worker must see the closed flag and leave its loop.
  wake_.notify_all();
}

std::size_t MediaQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

// [SECTION] Picture analysis

Rgb sample_bilinear(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, double x,
                    double y) {
  // An empty size or a buffer too small for width x height x 4 bytes gives black (all zero)
  // instead of reading out of range.
  if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4) return {};
  // The half-pixel shift puts pixel centres at integers; NaN maps to the first pixel, and clamping
  // repeats the edges. For example, x = 0.5 gives fx = 0 (pixel 0 exactly), and x = 1.0 gives fx =
  // 0.5 (halfway between pixels 0 and 1).
  const double fx = std::clamp(std::isnan(x) ? 0.0 : x - 0.5, 0.0, static_cast<double>(width - 1));
  const double fy = std::clamp(std::isnan(y) ? 0.0 : y - 0.5, 0.0, static_cast<double>(height - 1));
  const std::size_t x0 = static_cast<std::size_t>(std::floor(fx));
  const std::size_t y0 = static_cast<std::size_t>(std::floor(fy));
  // On the last column or row, x1 equals x0, so the blend there uses one pixel.
  const std::size_t x1 = std::min<std::size_t>(x0 + 1, width - 1);
  const std::size_t y1 = std::min<std::size_t>(y0 + 1, height - 1);
  const double tx = fx - static_cast<double>(x0), ty = fy - static_cast<double>(y0);
  const auto p = [&](std::size_t px, std::size_t py, int c) {
    return static_cast<double>(rgba[(py * width + px) * 4 + static_cast<std::size_t>(c)]);
  };
  double out[3];
  for (int c = 0; c < 3; ++c) {
    // Blends across each row and then between the two rows; only channels 0 to 2 are read, so
    // alpha is ignored.
    out[c] = (p(x0, y0, c) * (1 - tx) + p(x1, y0, c) * tx) * (1 - ty) + (p(x0, y1, c) * (1 - tx) + p(x1, y1, c) * tx) * ty;
  }
  return {static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2])};
}

PictureAnalysis analyse_picture(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  PictureAnalysis a;
  a.colour.resize(std::size_t{colour_grid_columns} * colour_grid_rows * 4);
  a.luma.resize(std::size_t{luma_grid_columns} * luma_grid_rows);
  const double w = width, h = height;
  for (std::uint32_t r = 0; r < colour_grid_rows; ++r) {
    for (std::uint32_t c = 0; c < colour_grid_columns; ++c) {
      // Each cell samples at its centre in picture coordinates: for a 1920-wide picture, column 0
      // of 28 samples x = 0.5 x 1920 / 28, about 34.3.
      const Rgb s = sample_bilinear(rgba, width, height, (c + 0.5) * w / colour_grid_columns,
                                    (r + 0.5) * h / colour_grid_rows);
      std::uint8_t* cell = &a.colour[(std::size_t{r} * colour_grid_columns + c) * 4];
      // Rounded and clamped so the blended float fits a byte.
      cell[0] = static_cast<std::uint8_t>(std::clamp(std::round(s.r), 0.0f, 255.0f));
      cell[1] = static_cast<std::uint8_t>(std::clamp(std::round(s.g), 0.0f, 255.0f));
      cell[2] = static_cast<std::uint8_t>(std::clamp(std::round(s.b), 0.0f, 255.0f));
      cell[3] = 255;
    }
  }
  double sum = 0.0;
  for (std::uint32_t r = 0; r < luma_grid_rows; ++r) {
    for (std::uint32_t c = 0; c < luma_grid_columns; ++c) {
      const Rgb s = sample_bilinear(rgba, width, height, (c + 0.5) * w / luma_grid_columns,
                                    (r + 0.5) * h / luma_grid_rows);
      // The samples are rounded first, so luma comes from the same byte values the colour grid
      // stores; BT.709 weights, divided by 255 into 0..1.
      const float luma = (0.2126f * std::round(s.r) + 0.7152f * std::round(s.g) + 0.0722f * std::round(s.b)) / 255.0f;
      a.luma[std::size_t{r} * luma_grid_columns + c] = luma;
      sum += luma;
    }
  }
  // The mean is taken over all 96 x 54 = 5,184 cells; a mean of exactly 0.55 is not bright.
  a.bright = sum / (luma_grid_columns * luma_grid_rows) > 0.55 ? 1 : 0;
  return a;
}

// [SECTION] Jobs and workers

namespace {

// Larger pictures than this are refused before anything is allocated.
constexpr std::uint64_t picture_pixel_budget = std::uint64_t{8192} * 8192;

struct Decoded {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::optional<Decoded> decode_picture(std::span<const std::uint8_t> bytes) {
  int w = 0, h = 0;
  // WebPGetInfo reads only the header, so the size is known before anything is allocated.
  if (bytes.empty() || WebPGetInfo(bytes.data(), bytes.size(), &w, &h) == 0 || w <= 0 || h <= 0) return std::nullopt;
  // The 64-bit product cannot overflow for int sizes. The limit is 67,108,864 pixels, so 10000 x
  // 7000 = 70,000,000 is refused.
  if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > picture_pixel_budget) return std::nullopt;
  Decoded d;
  d.width = static_cast<std::uint32_t>(w);
  d.height = static_cast<std::uint32_t>(h);
  // The row stride is width x 4 with no padding, matching the buffer size passed to the decoder.
  d.rgba.resize(std::size_t{d.width} * d.height * 4);
  if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), d.rgba.data(), d.rgba.size(),
                         static_cast<int>(d.width * 4)) == nullptr) {
    return std::nullopt;
  }
  return d;
}

}  // namespace

std::optional<MediaResult> run_media_job(const MediaJob& job, const std::shared_ptr<VideoSlots>& slots) {
  if (job.kind == MEDIA_VIDEO) {
    std::optional<OpenedVideo> video = open_video(job.bytes, tessarin::video::start_detached_thread, slots);
    if (!video) return std::nullopt;
    return VideoResult{.project = job.project,
                       .flags = video->flags,
                       .playback = std::move(video->playback),
                       .duration = video->duration,
                       .frame = 0,
                       .width = video->width,
                       .height = video->height,
                       .colour = video->colour};
  }
  const bool still = job.kind == MEDIA_STILL;
  std::optional<Decoded> picture = decode_picture(job.bytes);
  if (!picture) {
    // A still job answers even so: whoever waits for it must stop waiting.
    if (still) return PictureResult{.project = job.project, .decoded = 0, .analysis = {}, .pixels = {}, .still = 1};
    return std::nullopt;
  }
  PictureResult result{.project = job.project,
                       .decoded = 1,
                       .analysis = analyse_picture(picture->rgba, picture->width, picture->height),
                       .pixels = {},
                       .still = static_cast<std::uint8_t>(still ? 1 : 0)};
  if (still && picture->width == still_width && picture->height == still_height) {
    // Moving out the pixels is sound here because the analysis was already computed from them in
    // the initialiser above. A still of any other size keeps decoded = 1 but has empty pixels.
    result.pixels = std::move(picture->rgba);
  }
  return result;
}

void media_worker(std::shared_ptr<MediaQueue> queue, MediaSender results, std::shared_ptr<VideoSlots> slots) {
  // The loop ends only when take returns none, which happens once the queue is closed.
  while (std::optional<MediaJob> job = queue->take()) {
    std::optional<MediaResult> result = run_media_job(*job, slots);
    // Jobs without a result (undecoded pictures, clips that did not open) send nothing.
    if (!result) continue;
    // The playback pointer is copied before the result is moved into send, so that when the send
    // fails, the clip's decoding thread can still be told to stop.
    std::shared_ptr<VideoPlayback> playback;
    if (auto* video = std::get_if<VideoResult>(&*result)) playback = video->playback;
    if (!results.send(std::move(*result)) && playback) playback->stop.store(1, std::memory_order_relaxed);
  }
}

std::uint32_t media_worker_count(std::uint64_t hardware_threads) {
  // For example, 2 or 3 hardware threads give 1 worker, 4 give 2, and 8 or more give 4.
  if (hardware_threads < 3) return 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(hardware_threads - 2, 4));
}

bool MediaWorkers::start(std::uint32_t count, const std::shared_ptr<MediaQueue>& queue, const MediaSender& results,
                         const std::shared_ptr<VideoSlots>& slots) {
  for (std::uint32_t i = 0; i < count; ++i) {
    try {
      // Each thread captures its own copies of the queue, sender and slots; mutable lets it move
      // them into media_worker.
      threads_.emplace_back([queue, results, slots, i]() mutable {
        tessarin::set_thread_name("projects-media-" + std::to_string(i));
        media_worker(std::move(queue), std::move(results), std::move(slots));
      });
    } catch (const std::system_error&) {
      return false;
    }
  }
  return true;
}

void MediaWorkers::join() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  // Cleared, so a second join or the destructor finds nothing to join.
  threads_.clear();
}

}  // namespace portfolio
