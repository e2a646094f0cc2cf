/*
 * Runs AudioOutput against FakeHost. It checks the gesture gate that keeps the device closed until
 * unlock(true), the commands and messages queued before then, the stream rate choice, and each
 * start failure with its single stderr line. It also covers stream errors, offscreen mixing driven
 * by update, pausing, and release of retired sources on the main thread. The audio callback runs
 * only when a test calls host->stream->run, so each ring drain happens at a point the test picks.
 */
#include <gtest/gtest.h>

#include <limits>

#include <vector>

#include "audio/output.hpp"
#include "fake_host.hpp"

namespace tessarin::audio {
namespace {

using testing::FakeHost;
using testing::ScriptedSource;
using testing::SourceLog;

// A three-word message with its first word set; these tests only count messages.
SynthMessage energy() {
  SynthMessage m;
  m.words[0] = 1.0f;
  m.count = 3;
  return m;
}

struct OutputFixture : ::testing::Test {
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::shared_ptr<SourceLog> log = std::make_shared<SourceLog>();

  SourceFactory factory() {
    // Every source made reports to the fixture's log; the rate argument is ignored.
    return [log = log](float) { return std::make_unique<ScriptedSource>(log); };
  }
  // The audio steps of App::new.
  void app_new(AudioOutput& out) {
    out.set_pending_factory(factory());
    out.install_source();
    out.set_resume_wanted(true);
    out.start();
    out.install_source();
    out.send_command(AudioCommand::resume());
  }
  // Calls the stream callback by hand with a stereo F32 buffer of frames × 2 samples and returns
  // what it wrote.
  std::vector<float> run_f32(AudioOutput&, std::size_t frames) {
    std::vector<float> samples(frames * 2);
    OutputBuffer buffer{.format = SampleFormat::F32, .data = samples.data(), .samples = samples.size()};
    host->stream->run(buffer);
    return samples;
  }
};

TEST_F(OutputFixture, WindowedWithoutInputOpensNothing) {
  AudioOutput out({}, host);
  app_new(out);
  for (int frame = 0; frame < 120; ++frame) {
    out.unlock(false);
    out.update(1.0f / 60.0f);
  }
  // Without unlock(true) no device is built, the factory is never used, and the one resume stays
  // queued.
  EXPECT_EQ(out.slot(), OutputSlot::not_started);
  EXPECT_TRUE(host->built.empty());
  EXPECT_TRUE(log->renders.empty());
  EXPECT_EQ(log->drops, 0);
  EXPECT_TRUE(out.has_pending_factory()) << "the synth is never made";
  EXPECT_EQ(out.queued_commands(), 1u);
  EXPECT_FALSE(out.stats().sounding.load());
}

TEST_F(OutputFixture, BeforeTheGestureMessagesFillTheRingThenOverflowWithTheLine) {
  AudioOutput out({}, host);
  app_new(out);
  // The message ring holds 1024; the 1025th push fails and prints the line once.
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(out.send_message(energy()));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(out.send_message(energy()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[tessarin-native] the synth message queue is full\n");
  // The first gesture starts the output; its first callback drains the ring.
  out.unlock(true);
  ASSERT_EQ(out.slot(), OutputSlot::running);
  run_f32(out, 256);
  // One 256-frame callback drains all 1024 queued messages into the new source.
  EXPECT_EQ(out.queued_messages(), 0u);
  EXPECT_EQ(log->messages.size(), 1024u);
  EXPECT_TRUE(out.send_message(energy()));
}

TEST_F(OutputFixture, FirstGestureOpensTheDeviceAndFadesIn) {
  host->config = {.value = {.sample_rate = 48000, .channels = 2, .format = SampleFormat::F32}};
  AudioOutput out({}, host);
  app_new(out);
  out.unlock(true);
  ASSERT_EQ(out.slot(), OutputSlot::running);
  EXPECT_EQ(host->log->plays, 1);
  EXPECT_EQ(out.stats().rate.load(), 48000.0);
  // resume (App::new), set source, resume (install), resume (unlock).
  EXPECT_EQ(out.queued_commands(), 4u);
  // This first callback drains the queued commands, so the source starts with its fade at zero.
  const std::vector<float> samples = run_f32(out, 1200);
  EXPECT_EQ(out.queued_commands(), 0u);
  EXPECT_GT(samples[2], 0.0f);
  // samples[2] is frame 1 on the left, 0.5 × 2/1200, about 0.00083.
  EXPECT_LT(samples[2], 0.01f);
  // Frame 1199 ends the 1200-frame fade, giving the full 0.5.
  EXPECT_NEAR(samples[2 * 1199], 0.5f, 1e-4f);
  out.unlock(true);  // later activations do nothing
  EXPECT_EQ(host->built.size(), 1u);
}

TEST_F(OutputFixture, StreamRateFollowsTheOutputRateOnlyBeyondHalfAHertz) {
  struct Case {
    std::uint32_t device;
    float output;
    std::uint32_t asked;
  };
  // The output's rate, truncated, is asked for only when it differs from the device's by more than
  // 0.5 Hz. A NaN output rate fails the comparison and keeps the device's 48000. A rate of −1
  // gives 0.
  const Case cases[] = {
      {44100, 48000.0f, 48000}, {48000, 44100.0f, 44100}, {48000, 48000.0f, 48000},
      {48000, 48000.4f, 48000},  // 0.4 Hz apart: the device's rate
      {48001, 48000.4f, 48000},  // 0.6 Hz apart: the output's, truncated
      {48000, 47999.4f, 47999},  {48000, -1.0f, 0},
      {48000, std::numeric_limits<float>::quiet_NaN(), 48000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stream_sample_rate(c.device, c.output), c.asked) << c.device << " " << c.output;
  }
  // Through a start: an output built at the host's 48,000 Hz meets a device now at 44,100 Hz,
  // and one built at 44,100 Hz a device now at 48,000 Hz.
  for (const Case& c : {cases[0], cases[1]}) {
    auto h = std::make_shared<FakeHost>();
    h->config = {.value = {.sample_rate = static_cast<std::uint32_t>(c.output), .channels = 2,
                           .format = SampleFormat::I16}};
    AudioOutput out({.gesture_gated = false}, h);
    // The output takes its rate from the host when constructed; the device's rate is changed after
    // that, before start.
    ASSERT_EQ(out.sample_rate(), c.output);
    h->config.value.sample_rate = c.device;
    out.start();
    ASSERT_EQ(h->built.size(), 1u);
    EXPECT_EQ(h->built[0].sample_rate, c.asked);
  }
}

struct FailureCase {
  const char* name;
  // config is what the host reports, the two error strings make building or playing fail, and line
  // is the text expected after "no sound: ".
  HostResult<OutputConfig> config;
  std::string build_error;
  std::string play_error;
  std::string line;
};

TEST_F(OutputFixture, EveryStartFailurePrintsOneLineAndStaysSilent) {
  const OutputConfig ok{.sample_rate = 48000, .channels = 2, .format = SampleFormat::F32};
  const FailureCase cases[] = {
      {"no config", {.error = "No such file or directory"}, "", "", "No such file or directory"},
      {"f64", {.value = {.sample_rate = 48000, .channels = 2, .format = SampleFormat::F64}}, "", "",
       "unsupported sample format f64"},
      {"u8", {.value = {.sample_rate = 48000, .channels = 2, .format = SampleFormat::U8}}, "", "",
       "unsupported sample format u8"},
      {"build", {.value = ok}, "device busy", "", "device busy"},
      {"play", {.value = ok}, "", "cannot start", "cannot start"},
      {"rate", {.value = {.sample_rate = 4000, .channels = 2, .format = SampleFormat::F32}}, "", "",
       "the sample rate 4000 Hz is too low"},
  };
  for (const FailureCase& c : cases) {
    auto h = std::make_shared<FakeHost>();
    h->config = c.config;
    h->build_error = c.build_error;
    h->play_error = c.play_error;
    auto source_log = std::make_shared<SourceLog>();
    ::testing::internal::CaptureStderr();
    {
      AudioOutput out({}, h);
      out.set_pending_factory([source_log](float) { return std::make_unique<ScriptedSource>(source_log); });
      out.set_resume_wanted(true);
      out.unlock(true);
      EXPECT_EQ(out.slot(), OutputSlot::failed) << c.name;
      if (!c.play_error.empty()) {
        // Only a failed play finds a built stream, which must be destroyed; every other failure
        // never reaches play.
        EXPECT_TRUE(h->log->destroyed) << "half-built stream released";
      } else {
        EXPECT_EQ(h->log->plays, 0) << c.name;
      }
      // The app goes on sending every frame; nothing consumes the rings any more, so nothing is
      // queued and nothing is printed.
      for (int frame = 0; frame < 1100; ++frame) {
        EXPECT_FALSE(out.send_message(energy()));
        out.unlock(true);
        out.update(1.0f / 60.0f);
      }
      // Once failed, commands are refused as well as messages.
      EXPECT_FALSE(out.send_command(AudioCommand::resume()));
      EXPECT_EQ(out.queued_messages(), 0u);
      EXPECT_FALSE(out.stats().sounding.load());
      EXPECT_FALSE(out.analysis().active);
    }
    // 1100 frames would overflow the 1024-message ring if anything were queued, so a single line
    // also shows nothing was.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[tessarin-native] no sound: " + c.line + "\n") << c.name;
    EXPECT_EQ(source_log->drops, 1) << "the source made for a failed output is released on the main thread";
  }
}

TEST_F(OutputFixture, StreamErrorReportsOnceAndReleasesTheStreamNextFrame) {
  AudioOutput out({.gesture_gated = false}, host);
  app_new(out);
  ASSERT_EQ(out.slot(), OutputSlot::running);
  run_f32(out, 64);
  ::testing::internal::CaptureStderr();
  host->stream->fail("device unplugged");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[tessarin-native] audio output: device unplugged\n");
  // The error is printed from the callback at once, but the slot changes only at the next update
  // on the main thread.
  EXPECT_EQ(out.slot(), OutputSlot::running);
  out.update(1.0f / 60.0f);
  EXPECT_EQ(out.slot(), OutputSlot::failed);
  EXPECT_TRUE(host->log->destroyed);
  // That update destroys the stream and, with it, the mixer and its source.
  EXPECT_EQ(log->drops, 1) << "the mixer, with its source, went with the stream";
}

TEST_F(OutputFixture, OfflineMixingRendersTheFrameTimeInBlocks) {
  struct Case {
    float dt;
    std::vector<std::size_t> blocks;
  };
  // Each update renders dt × 48000 frames in blocks of at most 1024: 1/60 s is 800, 0.05 s is 2400
  // = 1024 + 1024 + 352, and a zero or negative dt renders nothing.
  const Case cases[] = {{1.0f / 60.0f, {800}}, {0.05f, {1024, 1024, 352}}, {-0.1f, {}}, {0.0f, {}}};
  for (const Case& c : cases) {
    auto source_log = std::make_shared<SourceLog>();
    AudioOutput out({.offscreen = true}, nullptr);
    // Offscreen with no host, the rate is 48000.
    EXPECT_EQ(out.sample_rate(), 48000.0f);
    out.set_pending_factory([source_log](float) { return std::make_unique<ScriptedSource>(source_log); });
    out.install_source();
    out.set_resume_wanted(true);
    out.start();
    out.install_source();
    out.send_command(AudioCommand::resume());
    ASSERT_EQ(out.slot(), OutputSlot::offline);
    out.update(c.dt);
    EXPECT_EQ(source_log->renders, c.blocks) << c.dt;
  }
}

TEST_F(OutputFixture, OfflineRunAnalysesWhatItPlays) {
  AudioOutput out({.offscreen = true}, nullptr);
  app_new(out);
  for (int frame = 0; frame < 10; ++frame) out.update(1.0f / 60.0f);
  EXPECT_TRUE(out.stats().sounding.load());
  EXPECT_TRUE(out.analysis().active);
  // Ten updates of 800 frames each at 48000 Hz put the analysis about 0.1667 s in.
  EXPECT_NEAR(out.analysis().position, 10.0f * 800.0f / 48000.0f, 1e-4f);
}

TEST_F(OutputFixture, SetPausedOnlyActsOnChangeAndOnARunningStream) {
  AudioOutput out({}, host);
  // Before a start there is no stream, so pausing only records the wish.
  out.set_paused(true);  // not started: only recorded
  EXPECT_TRUE(out.paused());
  out.set_paused(false);
  app_new(out);
  out.unlock(true);
  ASSERT_EQ(out.slot(), OutputSlot::running);
  const int plays = host->log->plays;
  out.set_paused(true);
  out.set_paused(true);
  // A repeated set_paused(true) does not pause the stream again.
  EXPECT_EQ(host->log->pauses, 1);
  out.set_paused(false);
  EXPECT_EQ(host->log->plays, plays + 1);
  host->can_pause = false;
}

TEST_F(OutputFixture, RetiredSourcesAreReleasedOnTheMainThread) {
  AudioOutput out({.gesture_gated = false}, host);
  app_new(out);
  run_f32(out, 16);
  auto second = std::make_shared<SourceLog>();
  out.send_command(AudioCommand::set(std::make_unique<ScriptedSource>(second)));
  // This callback applies the second set, which retires the first source onto the ring.
  run_f32(out, 16);
  EXPECT_EQ(log->drops, 0);
  out.update(1.0f / 60.0f);
  // The main-thread update releases the retired source; the source now playing is untouched.
  EXPECT_EQ(log->drops, 1);
  EXPECT_EQ(second->drops, 0);
}

TEST(OutputRate, QueryFallsBackTo48000) {
  FakeHost host;
  host.config = {.error = "No such file or directory"};
  // A failed config query falls back to 48000 Hz.
  EXPECT_EQ(query_sample_rate(host), 48000.0f);
  host.config = {.value = {.sample_rate = 44100}};
  EXPECT_EQ(query_sample_rate(host), 44100.0f);
}

TEST(OutputRate, OffscreenNeverAsksTheDevice) {
  auto host = std::make_shared<FakeHost>();
  AudioOutput out({.offscreen = true}, host);
  // Offscreen, the output counts as started without querying the device.
  EXPECT_EQ(host->config_queries, 0);
  EXPECT_TRUE(out.started());
}

}  // namespace
}  // namespace tessarin::audio
