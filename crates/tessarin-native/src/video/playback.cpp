// VideoPlayback: frame conversion into pooled buffers, pacing and publication.
#include <algorithm>
#include <thread>

#include "video/video.hpp"

namespace tessarin::video {

namespace {

class SteadyClock final : public PlaybackClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  // sleep_until resumes after signals on its own; looping covers early wake-ups.
  void sleep_until(time_point deadline) override {
    while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
  }
};

}  // namespace

PlaybackClock& steady_playback_clock() {
  static SteadyClock clock;
  return clock;
}

std::optional<std::string> VideoPlayback::error() const {
  std::lock_guard lock(error_mutex_);
  return error_;
}

void VideoPlayback::set_error(std::string text) {
  std::lock_guard lock(error_mutex_);
  error_ = std::move(text);
}

std::size_t VideoPlayback::pool_size() const {
  std::lock_guard lock(pool_mutex_);
  return pool_.size();
}

void VideoPlayback::convert_frame(const DecodedPicture& picture, double time_offset,
                                  std::vector<VideoFrame>& reorder, std::vector<VideoFrame>* spare) {
  VideoFrame frame;
  if (spare != nullptr && !spare->empty()) {
    frame = std::move(spare->back());
    spare->pop_back();
  } else {
    std::lock_guard lock(pool_mutex_);
    if (!pool_.empty()) {
      frame = std::move(pool_.back());
      pool_.pop_back();
    }
  }
  const std::uint64_t width = picture.width;
  const std::uint64_t height = picture.height;
  const std::uint64_t half_width = (width + 1) / 2;
  const std::uint64_t half_height = (height + 1) / 2;
  frame.luma.resize(width * height);
  frame.chroma.resize(2 * half_width * half_height);
  if (picture.luma_present && picture.y != nullptr && height > 0) {
    for (std::uint64_t y = 0; y < height; ++y)
      std::copy_n(picture.y + y * picture.y_stride, width, frame.luma.data() + y * width);
  }
  if (picture.u != nullptr && picture.v != nullptr) {
    for (std::uint64_t i = 0; i < half_height; ++i) {
      const std::uint8_t* u = picture.u + i * picture.uv_stride;
      const std::uint8_t* v = picture.v + i * picture.uv_stride;
      std::uint8_t* row = frame.chroma.data() + i * 2 * half_width;
      for (std::uint64_t j = 0; j < half_width; ++j) {
        row[2 * j] = u[j];
        row[2 * j + 1] = v[j];
      }
    }
  }
  frame.pts = picture.pts + time_offset;
  frame.width = picture.width;
  frame.height = picture.height;
  frame.sequence = 0;
  reorder.push_back(std::move(frame));
}

void VideoPlayback::present(VideoFrame frame, std::uint64_t& frame_counter,
                            PlaybackClock::time_point& start, PlaybackClock& clock,
                            std::vector<VideoFrame>* spare) {
  using namespace std::chrono;
  if (analyse) analyse(frame);  // before the wait for its time, so publication is not delayed
  // A pause delays the rest of the clip by exactly the time it lasted.
  while (paused.load(std::memory_order_relaxed) == 1 && stop.load(std::memory_order_relaxed) == 0) {
    const auto before = clock.now();
    clock.sleep_until(before + milliseconds(8));
    start += clock.now() - before;
  }
  // Negative and NaN times count as 0 (std::max would keep a NaN); times beyond about 31 years
  // are held there, so the conversion to clock ticks cannot overflow on a corrupt clip.
  constexpr double kLatest = 1e9;
  const double seconds = frame.pts > 0.0 ? (frame.pts < kLatest ? frame.pts : kLatest) : 0.0;
  const auto due = start + duration_cast<PlaybackClock::time_point::duration>(duration<double>(seconds));
  if (due > clock.now()) clock.sleep_until(due);

  frame_counter += 1;
  frame.sequence = frame_counter;
  frame.staged = 0;
  if (stage && stop.load(std::memory_order_relaxed) == 0) stage(frame);
  std::optional<VideoFrame> displaced;
  {
    std::lock_guard lock(latest_mutex_);
    displaced = std::exchange(latest_, std::move(frame));
  }
  published_.store(frame_counter, std::memory_order_release);
  if (displaced) {
    {
      std::lock_guard lock(pool_mutex_);
      if (pool_.size() < pool_limit) {
        pool_.push_back(std::move(*displaced));
        return;
      }
    }
    if (spare != nullptr && spare->size() < spare->capacity()) spare->push_back(std::move(*displaced));
  }
}

}  // namespace tessarin::video
