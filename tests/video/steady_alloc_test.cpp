// Steady playback allocates no frame buffer: a looping clip decoded for three passes on a fake
// clock, counting frame-sized heap allocations after the first pass. Global operator new is
// replaced here, so this test has an executable of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "clip_assets.hpp"
#include "fake_clock.hpp"
#include "video/video.hpp"

namespace {
constexpr std::size_t kFrameSized = 256 * 1024;  // a 1280 x 720 chroma plane is 460,800 bytes
std::atomic<std::uint64_t> frame_sized{0};
}  // namespace

namespace {
void* counted_malloc(std::size_t size) {
  if (size >= kFrameSized) frame_sized.fetch_add(1, std::memory_order_relaxed);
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

TEST(VideoSteadyPlayback, LoopingAllocatesNoFrameBufferAfterTheFirstPass) {
  for (const char* slug : {"halden-ceramics", "afterimage"}) {
    ClipLoad load = VideoClip::load(*clip_bytes(slug));
    ASSERT_TRUE(load.ok());
    VideoClip clip = std::move(load).value();
    const std::uint64_t per_pass = clip.samples.size();
    auto playback = std::make_shared<VideoPlayback>();
    FakeClock clock;
    std::uint64_t after_first = 0;
    clock.on_sleep = [&](double) {
      const std::uint64_t n = playback->published_count();
      if (n == per_pass && after_first == 0) after_first = frame_sized.load();
      if (n >= 2 * per_pass) playback->loop.store(0);
    };
    run_video_thread(std::move(clip), playback, clock);
    EXPECT_EQ(playback->published_count(), 3 * per_pass) << slug;
    ASSERT_GT(after_first, 0u) << slug;
    EXPECT_EQ(frame_sized.load() - after_first, 0u) << slug;
  }
}
