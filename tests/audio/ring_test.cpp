/*
 * Checks the single-producer ring and the command and message queues built on it. The command
 * queue holds 64 and the message queue 1024, and each prints one line when full. push_slice stores
 * only what fits. The read and write indices keep counting past the capacity, and a capacity of 0
 * becomes 1. Dropping a ring releases every element still queued, in index order.
 */
#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "audio/mixer.hpp"
#include "audio/ring.hpp"
#include "fake_host.hpp"

namespace tessarin::audio {
namespace {

using testing::ScriptedSource;
using testing::SourceLog;

TEST(Ring, CommandRingTakes64ThenThe65thIsDroppedWithOneLine) {
  AudioRings rings = make_audio_rings();
  auto log = std::make_shared<SourceLog>();
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(push_command(rings.output.commands, AudioCommand::resume()));

  ::testing::internal::CaptureStderr();
  const bool pushed = push_command(rings.output.commands, AudioCommand::set(std::make_unique<ScriptedSource>(log)));
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_FALSE(pushed);
  EXPECT_EQ(err, "[tessarin-native] the audio command queue is full\n");
  EXPECT_EQ(log->drops, 1) << "the source is released on the pushing thread, at once";
  // The refused command leaves the ring at its 64 resumes.
  EXPECT_EQ(rings.output.commands.ring().size(), 64u);
}

TEST(Ring, MessageRingFullLine) {
  AudioRings rings = make_audio_rings();
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(push_message(rings.output.messages, SynthMessage{}));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(push_message(rings.output.messages, SynthMessage{}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[tessarin-native] the synth message queue is full\n");
}

TEST(Ring, PushSliceStoresOnlyWhatFits) {
  auto [producer, consumer] = make_ring<float>(1024);
  std::vector<float> first(924, 1.0f);
  ASSERT_EQ(producer.push_slice(first), 924u);
  std::vector<float> block(1024);
  std::iota(block.begin(), block.end(), 0.0f);
  // 924 are stored, so only 100 more fit: block values 0 to 99.
  EXPECT_EQ(producer.push_slice(block), 100u);
  EXPECT_EQ(producer.ring().write_index(), 1024u);

  std::vector<float> out(2000);
  EXPECT_EQ(consumer.pop_slice(out), 1024u);
  EXPECT_TRUE(consumer.ring().empty());
  EXPECT_EQ(out[923], 1.0f);
  EXPECT_EQ(out[924], 0.0f);
  // The first 924 values are the ones, followed by 0 to 99 from block.
  EXPECT_EQ(out[1023], 99.0f);
}

TEST(Ring, IndicesKeepGrowingPastTheCapacity) {
  auto [producer, consumer] = make_ring<int>(64);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(producer.push(int{i}));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(consumer.pop(), i);
  EXPECT_FALSE(consumer.pop().has_value());
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(producer.push(int{i}));
    ASSERT_EQ(consumer.pop(), i);
  }
  // 210 pushes and pops take both indices well past the capacity of 64 without wrapping them.
  EXPECT_EQ(producer.ring().write_index(), 210u);
  EXPECT_EQ(producer.ring().read_index(), 210u);
  // Full means write − read ≥ capacity, even with the indices far past it.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(producer.push(int{i}));
  int extra = 99;
  EXPECT_FALSE(producer.push(std::move(extra)));
  // A refused push leaves the argument unmoved, so the caller still holds 99.
  EXPECT_EQ(extra, 99);
}

TEST(Ring, ZeroCapacityIsOne) {
  auto [producer, consumer] = make_ring<int>(0);
  // A requested capacity of 0 is raised to 1, so exactly one element fits.
  EXPECT_EQ(producer.ring().capacity(), 1u);
  EXPECT_TRUE(producer.push(1));
  EXPECT_FALSE(producer.push(2));
}

TEST(Ring, DroppingTheCommandRingFreesQueuedSourcesOnce) {
  auto log = std::make_shared<SourceLog>();
  auto closed = std::make_shared<std::atomic<bool>>(false);
  {
    AudioRings rings = make_audio_rings();
    ASSERT_TRUE(push_command(rings.output.commands, AudioCommand::set(std::make_unique<ScriptedSource>(log))));
    auto feed = make_ring<float>(16);
    ASSERT_TRUE(push_command(rings.output.commands,
                             AudioCommand::set_stream(std::make_unique<StreamSource>(
                                 std::make_shared<std::atomic<bool>>(false), std::move(feed.consumer), closed))));
    ASSERT_EQ(log->drops, 0);
  }
  // Destroying the rings releases the queued scripted source exactly once.
  EXPECT_EQ(log->drops, 1);
  // The queued stream source also goes, which sets closed.
  EXPECT_TRUE(closed->load());
}

// Releases live elements in index order; slots already popped hold nothing.
TEST(Ring, DropReleasesLiveElementsInIndexOrder) {
  std::vector<int> order;
  struct Tracked {
    std::vector<int>* order = nullptr;
    int id = 0;
    Tracked() = default;
    Tracked(std::vector<int>* o, int i) : order(o), id(i) {}
    // Moving clears the source's pointer, so only the last owner records its id when destroyed.
    Tracked(Tracked&& t) noexcept : order(std::exchange(t.order, nullptr)), id(t.id) {}
    Tracked& operator=(Tracked&& t) noexcept {
      order = std::exchange(t.order, nullptr);
      id = t.id;
      return *this;
    }
    ~Tracked() {
      if (order) order->push_back(id);
    }
  };
  {
    auto [producer, consumer] = make_ring<Tracked>(4);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(producer.push(Tracked(&order, i)));
    consumer.pop();  // id 0 released here
    // The pop freed slot 0, so id 4 wraps into it.
    ASSERT_TRUE(producer.push(Tracked(&order, 4)));  // wraps into slot 0
  }
  // Id 0 is recorded by the pop; destroying the ring then releases ids 1 to 4 from the read index
  // onward.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace tessarin::audio
