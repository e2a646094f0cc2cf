// The video upload slots without a GPU: slot memory is plain host memory, the decoding thread is
// the test calling `present` (or the slots' write steps) on a fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "../video/fake_clock.hpp"
#include "classes/video_slots.hpp"

namespace portfolio {
namespace {

using tessarin::video::testing::FakeClock;

// A frame whose bytes tell the frame, the plane and the position apart.
VideoFrame frame_of(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  VideoFrame f;
  f.width = width;
  f.height = height;
  f.luma.resize(std::size_t{width} * height);
  f.chroma.resize(std::size_t{2} * ((width + 1) / 2) * ((height + 1) / 2));
  for (std::size_t i = 0; i < f.luma.size(); ++i) f.luma[i] = static_cast<std::uint8_t>(seed + i % 241);
  for (std::size_t i = 0; i < f.chroma.size(); ++i) f.chroma[i] = static_cast<std::uint8_t>(seed * 3 + 7 + i % 239);
  return f;
}

struct Fixture {
  explicit Fixture(std::uint32_t width, std::uint32_t height, std::size_t lent = VideoSlots::count)
      : slots(std::make_shared<VideoSlots>(VideoPlaneLayout::for_size(width, height))) {
    for (std::size_t k = 0; k < VideoSlots::count; ++k) memory[k].assign(slots->layout().bytes, std::byte{0xEE});
    for (std::size_t k = 0; k < lent; ++k) slots->provide(k, memory[k]);
    stage_frames_when_published(playback, slots);
  }
  // Publishes the frame as the decoding thread does; the published frame's copy.
  VideoFrame publish(VideoFrame frame) {
    playback.present(std::move(frame), counter, start, clock);
    VideoFrame copy;
    playback.with_latest([&](const VideoFrame* f) { copy = *f; });
    return copy;
  }

  std::shared_ptr<VideoSlots> slots;
  std::array<std::vector<std::byte>, VideoSlots::count> memory;
  VideoPlayback playback;
  FakeClock clock;
  FakeClock::time_point start = clock.now();
  std::uint64_t counter = 0;
};

TEST(VideoSlots, PlaneLayoutRowsAre256BytesApart) {
  const VideoPlaneLayout hd = VideoPlaneLayout::for_size(1280, 720);
  EXPECT_EQ(hd.luma_pitch, 1280u);
  EXPECT_EQ(hd.chroma_pitch, 1280u);
  EXPECT_EQ(hd.chroma_offset, 1280u * 720);
  EXPECT_EQ(hd.bytes, 1280u * 720 + 1280u * 360);
  const VideoPlaneLayout odd = VideoPlaneLayout::for_size(301, 5);  // chroma rows of 2 x 151 bytes
  EXPECT_EQ(odd.luma_pitch, 512u);
  EXPECT_EQ(odd.chroma_pitch, 512u);
  EXPECT_EQ(odd.chroma_offset, 512u * 5);
  EXPECT_EQ(odd.bytes, 512u * 5 + 512u * 3);
}

TEST(VideoSlots, AStagedFrameIsTakenWithItsPlanesInItsSlot) {
  Fixture f(301, 5);
  const VideoFrame frame = f.publish(frame_of(301, 5, 1));
  ASSERT_NE(frame.staged, 0u);
  const std::optional<std::size_t> k = f.slots->take(frame);
  ASSERT_TRUE(k);
  EXPECT_EQ(f.slots->state(*k), VideoSlots::State::taken);
  // The bytes a copy at the layout's pitches reads are the frame's own planes.
  const VideoPlaneLayout& l = f.slots->layout();
  const std::vector<std::byte>& m = f.memory[*k];
  for (std::uint64_t y = 0; y < 5; ++y)
    for (std::uint64_t x = 0; x < 301; ++x)
      ASSERT_EQ(m[y * l.luma_pitch + x], std::byte{frame.luma[y * 301 + x]}) << x << "," << y;
  for (std::uint64_t y = 0; y < 3; ++y)
    for (std::uint64_t x = 0; x < 302; ++x)
      ASSERT_EQ(m[l.chroma_offset + y * l.chroma_pitch + x], std::byte{frame.chroma[y * 302 + x]}) << x << "," << y;
  // Taken once only; a frame of another size is never staged.
  EXPECT_FALSE(f.slots->take(frame));
  EXPECT_EQ(f.publish(frame_of(300, 5, 2)).staged, 0u);
}

TEST(VideoSlots, WithEverySlotTakenTheFrameIsNotStaged) {
  Fixture f(8, 4, 0);  // no memory given yet
  const VideoFrame first = f.publish(frame_of(8, 4, 1));
  EXPECT_EQ(first.staged, 0u);
  EXPECT_FALSE(f.slots->take(first));
  // Once every slot is lent and taken in turn, the next frame finds none either.
  for (std::size_t k = 0; k < VideoSlots::count; ++k) f.slots->provide(k, f.memory[k]);
  for (std::size_t k = 0; k < VideoSlots::count; ++k) ASSERT_TRUE(f.slots->take(f.publish(frame_of(8, 4, 2))));
  const VideoFrame last = f.publish(frame_of(8, 4, 3));
  EXPECT_EQ(last.staged, 0u);
  EXPECT_FALSE(f.slots->take(last));
  // Memory too small for the layout is not taken on.
  f.slots->provide(0, std::span(f.memory[0]).first(f.memory[0].size() - 1));
  EXPECT_EQ(f.slots->state(0), VideoSlots::State::taken);
}

TEST(VideoSlots, OlderFilledSlotsGoBackAndNewerFramesReuseTheOldest) {
  Fixture f(8, 4);
  std::vector<VideoFrame> frames;
  for (std::uint8_t i = 0; i < 3; ++i) frames.push_back(f.publish(frame_of(8, 4, i)));
  // The main thread shows only the third: the first two slots are free again.
  const std::optional<std::size_t> third = f.slots->take(frames[2]);
  ASSERT_TRUE(third);
  std::size_t free = 0;
  for (std::size_t k = 0; k < VideoSlots::count; ++k) free += f.slots->state(k) == VideoSlots::State::free;
  EXPECT_EQ(free, VideoSlots::count - 1);
  EXPECT_FALSE(f.slots->take(frames[0]));
  // A frame shown from its own planes gives back every filled slot.
  const VideoFrame staged = f.publish(frame_of(8, 4, 9));
  ASSERT_NE(staged.staged, 0u);
  EXPECT_FALSE(f.slots->take(VideoFrame{}));
  EXPECT_FALSE(f.slots->take(staged));
  // With no free slot left, a newer frame is copied over the oldest filled one.
  std::vector<VideoFrame> more;
  for (std::size_t k = 0; k + 1 < VideoSlots::count; ++k) more.push_back(f.publish(frame_of(8, 4, 20)));  // the free ones
  const VideoFrame newest = f.publish(frame_of(8, 4, 30));
  ASSERT_NE(newest.staged, 0u);
  EXPECT_FALSE(f.slots->take(more[0]));  // its slot holds `newest` now
  EXPECT_TRUE(f.slots->take(newest));
}

TEST(VideoSlots, CloseWaitsForTheCopyUnderWayAndStagesNothingAfter) {
  Fixture f(8, 4);
  const std::optional<VideoSlots::Write> write = f.slots->begin_write();
  ASSERT_TRUE(write);
  EXPECT_EQ(f.slots->state(write->slot), VideoSlots::State::writing);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    f.slots->close();
    closed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(closed.load());  // still waiting for the write
  f.slots->end_write(*write);
  closer.join();
  EXPECT_TRUE(closed.load());
  for (std::size_t k = 0; k < VideoSlots::count; ++k) EXPECT_EQ(f.slots->state(k), VideoSlots::State::taken);
  // Nothing is handed out any more: the memory may go.
  EXPECT_FALSE(f.slots->begin_write());
  f.slots->provide(0, f.memory[0]);
  EXPECT_EQ(f.publish(frame_of(8, 4, 1)).staged, 0u);
}

}  // namespace
}  // namespace portfolio
