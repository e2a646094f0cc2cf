// The real ALSA layer on the null device: callbacks run on the layer's thread, pause holds them,
// dropping the output stops and joins the thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "alsa_test_main.hpp"
#include "audio/output.hpp"

namespace tessarin::audio {
namespace {

using namespace std::chrono_literals;

// Shared through a `shared_ptr`, so the test can still read the counters after the output and its
// source are destroyed.
struct Counters {
  std::atomic<std::uint64_t> renders{0};
  std::atomic<bool> dropped{false};
};

class CountingSource final : public AudioSource {
 public:
  explicit CountingSource(std::shared_ptr<Counters> c) : c_(std::move(c)) {}
  // Sets `dropped` so the test can observe that the source was actually destroyed.
  ~CountingSource() override { c_->dropped.store(true); }
  // Writes nonzero constants so that analysis sees a level above zero.
  void render(std::span<float> l, std::span<float> r) override {
    for (float& v : l) v = 0.25f;
    for (float& v : r) v = 0.15f;
    c_->renders.fetch_add(1);
  }
  void handle_message(std::span<const float>) override {}

 private:
  std::shared_ptr<Counters> c_;
};

// Polls once per millisecond for up to 5 s. It returns false on timeout, so a stalled stream fails
// an ASSERT instead of hanging the test.
bool wait_for(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(AlsaNull, DefaultConfigIsReadable) {
  auto host = make_alsa_host();
  // On the null device the default configuration must read as 48,000 Hz, two channels, 32-bit
  // float.
  HostResult<OutputConfig> c = host->default_output_config("default");
  ASSERT_EQ(c.error, "");
  EXPECT_EQ(c.value.sample_rate, 48000u);
  EXPECT_EQ(c.value.channels, 2u);
  EXPECT_EQ(c.value.format, SampleFormat::F32);
}

TEST(AlsaNull, CallbacksRunOnTheLayerThreadUntilTheOutputIsDropped) {
  auto counters = std::make_shared<Counters>();
  std::uint64_t at_drop = 0;
  {
    // The output is gesture-gated, so nothing plays until `unlock(true)` below.
    AudioOutput out({.gesture_gated = true});
    EXPECT_EQ(out.sample_rate(), 48000.0f);
    out.set_pending_factory([counters](float) { return std::make_unique<CountingSource>(counters); });
    out.set_resume_wanted(true);
    out.unlock(true);
    ASSERT_EQ(out.slot(), OutputSlot::running);
    ASSERT_TRUE(wait_for([&] { return counters->renders.load() >= 50; }));
    EXPECT_TRUE(out.stats().sounding.load());
    // Requires the frame total to reach 50 renders × 64 frames.
    EXPECT_GE(out.stats().total_frames.load(), 50u * 64u);

    // `update` carries the rendered samples into the analysis, which must then show activity and a
    // level.
    out.update(1.0f / 60.0f);
    EXPECT_TRUE(out.analysis().active);
    EXPECT_GT(out.analysis().level, 0.0f);

    out.set_paused(true);
    std::this_thread::sleep_for(50ms);  // the layer thread carries the pause out
    // Sampled after the first sleep, which leaves the layer thread time to stop calling back.
    const std::uint64_t paused_at = counters->renders.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(counters->renders.load(), paused_at) << "a paused stream calls nothing";
    out.set_paused(false);
    // After unpausing, renders must climb again by more than ten.
    ASSERT_TRUE(wait_for([&] { return counters->renders.load() > paused_at + 10; }));
    at_drop = counters->renders.load();
  }
  // Dropped: the thread has been joined and the mixer released with its source.
  EXPECT_TRUE(counters->dropped.load());
  // After the scope ends, the render count no longer moves, which shows the layer thread has
  // stopped.
  const std::uint64_t after = counters->renders.load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(counters->renders.load(), after);
  EXPECT_GE(after, at_drop);
}

TEST(AlsaNull, StreamBuildRejectsAnUnknownFormat) {
  auto host = make_alsa_host();
  class Nothing final : public StreamCallbacks {
    void on_data(OutputBuffer&, const CallbackTimes&) override {}
    void on_error(std::string_view) override {}
  };
  // An unknown format is rejected at build time with an error that names it.
  auto built = host->build_output_stream("default", {}, SampleFormat::U64, std::make_unique<Nothing>());
  EXPECT_EQ(built.error, "unsupported sample format u64");
}

}  // namespace
}  // namespace tessarin::audio

TESSARIN_ALSA_TEST_MAIN(TESSARIN_NULL_ASOUND_CONF)
