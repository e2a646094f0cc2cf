// Benchmark (not a ctest case): each embedded 1280 x 720 clip decoded by run_video_thread on this
// one thread, with pacing on a clock that never waits, against the clip's own length; then three
// looping passes of one clip, counting frame-sized heap allocations after the first pass.
// usage: video_decode_benchmark
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <new>

#include "clip_assets.hpp"
#include "fake_clock.hpp"
#include "video/video.hpp"

namespace {
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
// Frame planes of a 1280 x 720 clip are 460,800 bytes and more; nothing else here comes close.
constexpr std::size_t kFrameSized = 256 * 1024;
std::atomic<std::uint64_t> frame_sized_allocations{0};
}  // namespace

namespace {
void* counted_malloc(std::size_t size) {
  if (size >= kFrameSized) frame_sized_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void counted_free(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) { return counted_malloc(size); }
void* operator new[](std::size_t size) { return counted_malloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

using namespace tessarin::video;
using namespace tessarin::video::testing;

int main() {
  // Best of three runs per clip, as wall time and as this thread's CPU time (the machine is
  // shared, so the CPU time is the steadier figure).
  double slowest = 1e300, slowest_cpu = 1e300;
  for (const AuthoredClip& a : authored_clips()) {
    double best_wall = 1e300, best_cpu = 1e300, length = 0;
    std::size_t frames = 0;
    for (int run = 0; run < 3; ++run) {
      ClipLoad load = VideoClip::load(*clip_bytes(a.slug));
      if (!load.ok()) {
        std::printf("%s: %s\n", std::string(a.slug).c_str(), load.error().c_str());
        return 1;
      }
      VideoClip clip = std::move(load).value();
      length = clip.duration;
      frames = clip.samples.size();
      auto playback = std::make_shared<VideoPlayback>();
      playback->loop.store(0);
      FakeClock clock;
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = thread_cpu_seconds();
      run_video_thread(std::move(clip), playback, clock);
      const double cpu = thread_cpu_seconds() - c0;
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (wall < best_wall) best_wall = wall;
      if (cpu < best_cpu) best_cpu = cpu;
    }
    slowest = std::min(slowest, length / best_wall);
    slowest_cpu = std::min(slowest_cpu, length / best_cpu);
    std::printf("[video-bench] %-20s %zu frames, %.2f s of video: %.3f s wall (%.1fx real time), "
                "%.3f s CPU (%.1fx)\n",
                std::string(a.slug).c_str(), frames, length, best_wall, length / best_wall, best_cpu,
                length / best_cpu);
  }
  std::printf("[video-bench] slowest clip: %.1fx real time by wall clock, %.1fx by CPU time (one decoder thread)\n",
              slowest, slowest_cpu);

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
  return slowest_cpu >= 4.0 && total == after_first_pass ? 0 : 1;
}
