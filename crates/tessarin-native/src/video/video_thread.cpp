// The decoding thread: pass after pass over a clip, pictures reordered by presentation time,
// paced and published in the clip's VideoPlayback.
#include <pthread.h>

#include <compare>
#include <system_error>
#include <thread>

#include "video/software_decoder.hpp"
#include "video/video.hpp"

namespace tessarin::video {

namespace {

std::atomic<std::uint64_t> running_threads{0};

constexpr std::size_t kReorderDepth = 4;  // frames held back beyond this are presented

bool before(double a, double b) { return std::strong_order(a, b) < 0; }

class ReorderSink final : public FrameSink {
 public:
  ReorderSink(VideoPlayback& playback, std::vector<VideoFrame>& reorder,
              std::vector<VideoFrame>& spare, const double& offset)
      : playback_(playback), reorder_(reorder), spare_(spare), offset_(offset) {}
  void operator()(const DecodedPicture& picture) override {
    playback_.convert_frame(picture, offset_, reorder_, &spare_);
  }

 private:
  VideoPlayback& playback_;
  std::vector<VideoFrame>& reorder_;
  std::vector<VideoFrame>& spare_;
  const double& offset_;
};

// Index of the smallest pts, the first stored among equals.
std::size_t earliest(const std::vector<VideoFrame>& frames) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < frames.size(); ++i)
    if (before(frames[i].pts, frames[best].pts)) best = i;
  return best;
}

// Stable insertion sort by pts: moves only, so no buffer is allocated.
void sort_by_pts(std::vector<VideoFrame>& frames) {
  for (std::size_t i = 1; i < frames.size(); ++i) {
    for (std::size_t j = i; j > 0 && before(frames[j].pts, frames[j - 1].pts); --j)
      std::swap(frames[j], frames[j - 1]);
  }
}

}  // namespace

void run_video_thread(VideoClip clip, std::shared_ptr<VideoPlayback> playback, PlaybackClock& clock) {
  if (!playback) return;
  VideoPlayback& p = *playback;
  PlaybackClock::time_point start = clock.now();
  double offset = 0.0;
  std::uint64_t counter = 0;
  const double clip_length = clip.duration > clip.frame_interval ? clip.duration : clip.frame_interval;
  std::vector<VideoFrame> reorder;
  reorder.reserve(kReorderDepth + 1);
  // The pool keeps 3 frames, but a new pass fills the reorder buffer with 5 before presenting:
  // the frames the pool refuses at the end of a pass wait here, so a loop allocates no planes.
  std::vector<VideoFrame> spare;
  spare.reserve(kReorderDepth);
  ReorderSink sink(p, reorder, spare, offset);

  for (;;) {
    p.state.store(2, std::memory_order_relaxed);
    auto created = SoftwareDecoder::create(clip);
    if (created.index() == 1) {
      p.set_error(std::get<1>(std::move(created)));
      return;
    }
    std::unique_ptr<SoftwareDecoder> decoder = std::get<0>(std::move(created));
    for (const VideoSample& sample : clip.samples) {
      if (p.stop.load(std::memory_order_relaxed) == 1) return;
      decoder->decode(sample, sink);
      while (reorder.size() > kReorderDepth) {
        const std::size_t i = earliest(reorder);
        VideoFrame frame = std::move(reorder[i]);
        reorder.erase(reorder.begin() + std::ptrdiff_t(i));
        p.present(std::move(frame), counter, start, clock, &spare);
      }
    }
    decoder->flush(sink);
    sort_by_pts(reorder);
    for (VideoFrame& frame : reorder) p.present(std::move(frame), counter, start, clock, &spare);
    reorder.clear();
    if (counter == 0) {
      p.set_error("no frame decoded");
      return;
    }
    if (p.loop.load(std::memory_order_relaxed) != 1) return;
    offset += clip_length;
  }
}

void start_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

bool start_video_thread(VideoClip clip, std::shared_ptr<VideoPlayback> playback, ThreadStart start) {
  if (!playback) return false;
  std::shared_ptr<VideoPlayback> keep = playback;
  running_threads.fetch_add(1, std::memory_order_relaxed);
  try {
    start([clip = std::move(clip), playback = std::move(playback)]() mutable {
      pthread_setname_np(pthread_self(), "tessarin-video");
      run_video_thread(std::move(clip), std::move(playback), steady_playback_clock());
      running_threads.fetch_sub(1, std::memory_order_release);
    });
  } catch (const std::system_error& e) {
    // No thread could be made: the clip shows nothing and says why; the caller lets it go.
    running_threads.fetch_sub(1, std::memory_order_release);
    keep->set_error(e.what());
    return false;
  }
  return true;
}

std::uint64_t running_video_threads() { return running_threads.load(std::memory_order_acquire); }

}  // namespace tessarin::video
