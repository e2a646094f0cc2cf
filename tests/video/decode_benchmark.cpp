// Benchmark (not a ctest case): each embedded 1280 x 720 clip decoded by run_video_thread on this
// one thread, with pacing on a clock that never waits, against the clip's own length; then three
// looping passes of one clip, counting frame-sized heap allocations after the first pass.
// usage: video_decode_benchmark
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "clip_assets.hpp"
#include "fake_clock.hpp"
#include "video/video.hpp"

namespace {
// Frame planes of a 1280 x 720 clip are 460,800 bytes and more; nothing else here comes close.
constexpr std::size_t kFrameSized = 256 * 1024;
std::atomic<std::uint64_t> frame_sized_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (size >= kFrameSized) frame_sized_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace tessarin::video;
using namespace tessarin::video::testing;

int main() {
  double slowest = 1e300;
  for (const AuthoredClip& a : authored_clips()) {
    ClipLoad load = VideoClip::load(*clip_bytes(a.slug));
    if (!load.ok()) {
      std::printf("%s: %s\n", std::string(a.slug).c_str(), load.error().c_str());
      return 1;
    }
    VideoClip clip = std::move(load).value();
    const double length = clip.duration;
    const std::size_t frames = clip.samples.size();
    auto playback = std::make_shared<VideoPlayback>();
    playback->loop.store(0);
    FakeClock clock;
    const auto t0 = std::chrono::steady_clock::now();
    run_video_thread(std::move(clip), playback, clock);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double factor = length / seconds;
    if (factor < slowest) slowest = factor;
    std::printf("[video-bench] %-20s %zu frames, %.2f s of video decoded in %.3f s: %.1fx real time\n",
                std::string(a.slug).c_str(), frames, length, seconds, factor);
  }
  std::printf("[video-bench] slowest clip: %.1fx real time (one decoder thread)\n", slowest);

  // Steady playback: three passes; frame buffers come from the pool after the first.
  ClipLoad load = VideoClip::load(*clip_bytes("halden-ceramics"));
  VideoClip clip = std::move(load).value();
  const std::uint64_t per_pass = clip.samples.size();
  auto playback = std::make_shared<VideoPlayback>();
  FakeClock clock;
  std::uint64_t after_first_pass = 0;
  const std::uint64_t at_start = frame_sized_allocations.load();
  clock.on_sleep = [&](double) {
    const std::uint64_t n = playback->published_count();
    if (n == per_pass && after_first_pass == 0) after_first_pass = frame_sized_allocations.load();
    if (n >= 2 * per_pass) playback->loop.store(0);
  };
  run_video_thread(std::move(clip), playback, clock);
  const std::uint64_t total = frame_sized_allocations.load();
  std::printf("[video-bench] steady playback: %llu frames published; frame-sized allocations: %llu in the "
              "first pass, %llu in the next %llu frames\n",
              (unsigned long long)playback->published_count(),
              (unsigned long long)(after_first_pass - at_start), (unsigned long long)(total - after_first_pass),
              (unsigned long long)(playback->published_count() - per_pass));
  return slowest >= 4.0 && total == after_first_pass ? 0 : 1;
}
