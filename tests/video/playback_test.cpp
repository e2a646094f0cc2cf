// Frame conversion, the frame pool, and pacing on a fake clock (pause, stop, late frames).
#include <gtest/gtest.h>

#include <cmath>

#include "fake_clock.hpp"
#include "video/video.hpp"

using namespace tessarin::video;
using tessarin::video::testing::FakeClock;

namespace {

// Tests VideoPlayback through its frame path. convert_frame copies a strided planar picture into a
// VideoFrame with a packed luma plane and an interleaved U/V plane, adds an offset to the frame's
// pts, and appends the frame to a reorder list. present waits on a FakeClock until the frame's pts
// past start, numbers it from the caller's counter, and publishes it as the latest frame. Each
// frame it replaces goes to an internal pool or to an optional spare list, and convert_frame
// reuses those buffers. The paused and stop atomics and the stage callback change how and when
// present publishes.
VideoFrame frame_at(double pts) {
  VideoFrame f;
  f.pts = pts;
  f.width = 2;
  f.height = 2;
  f.luma.assign(4, 1);
  f.chroma.assign(2, 2);
  return f;
}

// A planar picture whose bytes tell where they came from; strides wider than the picture.
struct Planes {
  std::vector<std::uint8_t> y, u, v;
  DecodedPicture picture(std::uint32_t width, std::uint32_t height) {
    // The strides are wider than the rows, so a conversion that ignores them reads padding. For
    // width 5 the luma stride is 8 and the chroma stride is 3 + 5 = 8.
    const std::uint64_t ys = width + 3, uvs = (width + 1) / 2 + 5;
    y.assign(ys * height, 0);
    u.assign(uvs * ((height + 1) / 2), 0);
    v.assign(u.size(), 0);
    // Modulo 251, the bytes vary along and between rows, so a wrong offset reads a different
    // value.
    for (std::uint64_t i = 0; i < y.size(); ++i) y[i] = std::uint8_t(i % 251);
    for (std::uint64_t i = 0; i < u.size(); ++i) {
      u[i] = std::uint8_t(i % 13);
      v[i] = std::uint8_t(100 + i % 17);
    }
    // pts is 0.5, so the 2.0 offset in the layout test gives 2.5.
    return {.y = y.data(), .u = u.data(), .v = v.data(), .y_stride = ys, .uv_stride = uvs,
            .luma_present = true, .pts = 0.5, .width = width, .height = height};
  }
};

}  // namespace

TEST(VideoFrameConvert, PlaneSizesAndLayout) {
  struct Case {
    std::uint32_t width, height;
    std::size_t luma, chroma, chroma_row;
  };
  // luma is width × height and chroma_row is 2 × ceil(width / 2), with chroma being chroma_row ×
  // ceil(height / 2). For 5 × 3 that is 15, row 6 and chroma 6 × 2 = 12; for 1 × 1 an odd size
  // still gives one U/V pair.
  const Case cases[] = {{1920, 1080, 2073600, 1036800, 1920}, {5, 3, 15, 12, 6}, {1, 1, 1, 2, 2}};
  for (const Case& c : cases) {
    VideoPlayback playback;
    Planes planes;
    const DecodedPicture picture = planes.picture(c.width, c.height);
    std::vector<VideoFrame> reorder;
    playback.convert_frame(picture, 2.0, reorder);
    ASSERT_EQ(reorder.size(), 1u);
    const VideoFrame& f = reorder[0];
    EXPECT_EQ(f.luma.size(), c.luma);
    EXPECT_EQ(f.chroma.size(), c.chroma);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    EXPECT_DOUBLE_EQ(f.pts, 2.5);
    // Only every seventh row and fifth column are checked, to keep the 1920 × 1080 case cheap.
    for (std::uint32_t y = 0; y < c.height; y += 7)
      for (std::uint32_t x = 0; x < c.width; x += 5)
        ASSERT_EQ(f.luma[y * c.width + x], planes.y[y * picture.y_stride + x]);
    for (std::uint32_t i = 0; i < (c.height + 1) / 2; i += 3)
      for (std::uint32_t j = 0; j < (c.width + 1) / 2; j += 2) {
        // Each chroma sample pair is packed U first, then V, at twice the column index within the
        // row.
        ASSERT_EQ(f.chroma[i * c.chroma_row + 2 * j], planes.u[i * picture.uv_stride + j]);
        ASSERT_EQ(f.chroma[i * c.chroma_row + 2 * j + 1], planes.v[i * picture.uv_stride + j]);
      }
  }
}

TEST(VideoFrameConvert, TakesItsBuffersFromThePool) {
  VideoPlayback playback;
  FakeClock clock;
  auto start = clock.now();
  std::uint64_t counter = 0;
  Planes planes;
  std::vector<VideoFrame> reorder;
  playback.convert_frame(planes.picture(64, 32), 0.0, reorder);
  playback.convert_frame(planes.picture(64, 32), 0.0, reorder);
  // The buffer's address is kept so that its reuse can be seen later.
  const std::uint8_t* first = reorder[0].luma.data();
  playback.present(std::move(reorder[0]), counter, start, clock);
  playback.present(std::move(reorder[1]), counter, start, clock);  // the first goes to the pool
  ASSERT_EQ(playback.pool_size(), 1u);
  reorder.clear();
  playback.convert_frame(planes.picture(64, 32), 0.0, reorder);
  // The next conversion takes the pooled buffer back instead of allocating, so the address matches
  // and the pool empties.
  EXPECT_EQ(reorder[0].luma.data(), first);
  EXPECT_EQ(playback.pool_size(), 0u);
}

TEST(VideoPlaybackPresent, PoolHoldsThreeFramesAfterTenPresents) {
  VideoPlayback playback;
  FakeClock clock;
  auto start = clock.now();
  std::uint64_t counter = 0;
  // Frames come 40 ms apart, and each present replaces the previous latest frame, so nine frames
  // are released.
  for (int i = 0; i < 10; ++i) playback.present(frame_at(i * 0.04), counter, start, clock);
  EXPECT_EQ(playback.pool_size(), 3u);
  EXPECT_EQ(playback.published_count(), 10u);
  EXPECT_EQ(counter, 10u);
  playback.with_latest([](const VideoFrame* f) {
    ASSERT_NE(f, nullptr);
    // Sequence numbers start at 1, so the tenth frame is 10, with pts 9 × 0.04 = 0.36.
    EXPECT_EQ(f->sequence, 10u);
    EXPECT_DOUBLE_EQ(f->pts, 0.36);
  });
}

TEST(VideoPlaybackPresent, FramesWaitForTheirTimeAndLateOnesGoAtOnce) {
  VideoPlayback playback;
  FakeClock clock;
  auto start = clock.now();
  std::uint64_t counter = 0;
  EXPECT_EQ(playback.published_count(), 0u);
  playback.with_latest([](const VideoFrame* f) { EXPECT_EQ(f, nullptr); });
  // The only sleep is the one that waits until 0.5 s after start.
  playback.present(frame_at(0.5), counter, start, clock);
  EXPECT_NEAR(clock.seconds(), 0.5, 1e-9);
  EXPECT_EQ(clock.sleeps.size(), 1u);
  playback.present(frame_at(0.2), counter, start, clock);    // already past
  playback.present(frame_at(-3.0), counter, start, clock);   // negative counts as 0
  playback.present(frame_at(std::nan("")), counter, start, clock);
  EXPECT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(playback.published_count(), 4u);
  // A time far beyond any clip (a corrupt one) waits at most 1e9 s, with no overflow.
  playback.present(frame_at(1e300), counter, start, clock);
  // Waiting stops at 1e9 s even though pts is 1e300.
  EXPECT_NEAR(clock.seconds(), 1e9, 1.0);
}

TEST(VideoPlaybackPresent, PauseDelaysTheRestOfTheClipByItsLength) {
  VideoPlayback playback;
  FakeClock clock;
  auto start = clock.now();
  std::uint64_t counter = 0;
  double pause_began = 0.0;
  bool count_moved_while_paused = false;
  // The hook runs on each fake sleep. It records whether anything was published while paused and
  // ends the pause after 2 s.
  clock.on_sleep = [&](double now) {
    if (playback.paused.load() == 1) {
      if (playback.published_count() != 9) count_moved_while_paused = true;
      if (now - pause_began >= 2.0 - 1e-9) playback.paused.store(0);
    }
  };
  std::vector<double> published;
  for (int i = 0; i < 20; ++i) {
    if (i == 9) {  // the tenth frame
      playback.paused.store(1);
      pause_began = clock.seconds();
    }
    playback.present(frame_at(i * 0.04), counter, start, clock);
    published.push_back(clock.seconds());
  }
  // A 2 s pause in 8 ms steps needs 250 sleeps, which gives the lower bound checked below.
  EXPECT_FALSE(count_moved_while_paused);
  EXPECT_NEAR(published[8], 0.32, 1e-9);
  // The tenth frame is due at 0.36 but moves by the pause, give or take one 8 ms step.
  EXPECT_NEAR(published[9], 0.36 + 2.0, 0.008 + 1e-9);
  // Later frames keep their 40 ms spacing, so the pause shifts the whole rest of the clip.
  for (int i = 10; i < 20; ++i) EXPECT_NEAR(published[i] - published[i - 1], 0.04, 1e-9) << i;
  // Pause steps are 8 ms sleeps, never a spin.
  EXPECT_GE(clock.sleeps.size(), 250u);
}

TEST(VideoPlaybackPresent, StopWhilePausedEndsThePauseButStillPublishes) {
  VideoPlayback playback;
  FakeClock clock;
  auto start = clock.now();
  std::uint64_t counter = 0;
  playback.paused.store(1);
  int pause_steps = 0;
  // Stop arrives on the fifth pause step, and the sixth sleep is the wait for the frame.
  clock.on_sleep = [&](double) {
    if (++pause_steps == 5) playback.stop.store(1);
  };
  playback.present(frame_at(0.1), counter, start, clock);
  EXPECT_EQ(pause_steps, 6);  // five pause steps, then the wait for the frame's time
  EXPECT_EQ(playback.published_count(), 1u);
  // Five 8 ms steps make 0.04 s, and pts 0.1 counts from the end of the pause.
  EXPECT_NEAR(clock.seconds(), 0.04 + 0.1, 1e-9);
}

TEST(VideoPlaybackPresent, StageRunsOnceTheFrameIsDueAndNumberedUnlessStopped) {
  VideoPlayback playback;
  FakeClock clock;
  auto start = clock.now();
  std::uint64_t counter = 0;
  std::vector<double> staged_at;
  // The stamp comes from the sequence, so the first frame gets 101.
  playback.stage = [&](VideoFrame& f) {
    staged_at.push_back(clock.seconds());
    f.staged = 100 + f.sequence;
  };
  // Paused for three 8 ms steps: the frame is staged after the pause, at its (delayed) time.
  playback.paused.store(1);
  int steps = 0;
  clock.on_sleep = [&](double) {
    if (++steps == 3) playback.paused.store(0);
  };
  playback.present(frame_at(0.5), counter, start, clock);
  ASSERT_EQ(staged_at.size(), 1u);
  // Three 8 ms pause steps delay staging by 0.024 s past the 0.5 pts.
  EXPECT_NEAR(staged_at[0], 0.5 + 0.024, 1e-9);
  playback.with_latest([](const VideoFrame* f) { EXPECT_EQ(f->staged, 101u); });
  // Stopping: published, not staged, and no stamp is carried over from an earlier use.
  playback.stop.store(1);
  VideoFrame reused = frame_at(0.6);
  // A stale stamp of 7 must come out as 0 when the frame is published without staging.
  reused.staged = 7;
  playback.present(std::move(reused), counter, start, clock);
  EXPECT_EQ(staged_at.size(), 1u);
  EXPECT_EQ(playback.published_count(), 2u);
  playback.with_latest([](const VideoFrame* f) { EXPECT_EQ(f->staged, 0u); });
}

TEST(VideoPlaybackPresent, FramesThePoolRefusesGoToTheSpareList) {
  VideoPlayback playback;
  FakeClock clock;
  auto start = clock.now();
  std::uint64_t counter = 0;
  std::vector<VideoFrame> spare;
  spare.reserve(2);
  // Of the nine frames released, three fill the pool and two fill the spare list up to its
  // reserved capacity.
  for (int i = 0; i < 10; ++i) playback.present(frame_at(i * 0.04), counter, start, clock, &spare);
  EXPECT_EQ(playback.pool_size(), 3u);
  EXPECT_EQ(spare.size(), 2u);  // up to its capacity; the rest are freed
  std::vector<VideoFrame> reorder;
  Planes planes;
  // The spare list is used before the pool: spare drops to 1 while the pool stays at 3.
  playback.convert_frame(planes.picture(4, 4), 0.0, reorder, &spare);
  EXPECT_EQ(spare.size(), 1u);
  EXPECT_EQ(playback.pool_size(), 3u);
}
