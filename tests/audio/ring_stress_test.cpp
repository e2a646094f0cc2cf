// Two threads push and pop millions of elements through small rings; run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "audio/ring.hpp"

namespace tessarin::audio {
namespace {

constexpr std::uint64_t element_count = 2'000'000;

TEST(RingStress, ElementsArriveInOrder) {
  auto [producer_end, consumer] = make_ring<std::uint64_t>(64);
  auto& producer = producer_end;  // clang 14 lambdas cannot capture a structured binding
  std::thread feeder([&producer] {
    for (std::uint64_t i = 0; i < element_count;) {
      std::uint64_t v = i;
      if (producer.push(std::move(v))) {
        ++i;
      } else {
        std::this_thread::yield();  // lets the consumer in on a single core
      }
    }
  });
  std::uint64_t expected = 0;
  while (expected < element_count) {
    if (auto v = consumer.pop()) {
      ASSERT_EQ(*v, expected);
      ++expected;
    } else {
      std::this_thread::yield();
    }
  }
  feeder.join();
  EXPECT_TRUE(consumer.ring().empty());
}

TEST(RingStress, SlicesArriveInOrder) {
  auto [producer_end, consumer] = make_ring<float>(1000);  // not a power of two: slices wrap unevenly
  auto& producer = producer_end;
  constexpr std::uint64_t total = 3'000'000;  // exactly representable as float
  std::thread feeder([&producer] {
    std::vector<float> block(333);
    std::uint64_t next = 0;
    while (next < total) {
      const std::uint64_t n = std::min<std::uint64_t>(block.size(), total - next);
      for (std::uint64_t i = 0; i < n; ++i) block[i] = static_cast<float>(next + i);
      const std::uint64_t stored = producer.push_slice(std::span<const float>(block.data(), n));
      if (stored == 0) std::this_thread::yield();
      next += stored;
    }
  });
  std::vector<float> out(257);
  std::uint64_t expected = 0;
  while (expected < total) {
    const std::uint64_t n = consumer.pop_slice(out);
    if (n == 0) std::this_thread::yield();
    for (std::uint64_t i = 0; i < n; ++i) ASSERT_EQ(out[i], static_cast<float>(expected + i));
    expected += n;
  }
  feeder.join();
}

}  // namespace
}  // namespace tessarin::audio
