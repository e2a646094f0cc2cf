/*
 * Drives the audio-thread Mixer directly through the output end of its rings and checks what each
 * step does. The steps checked are the order of commands and messages, the handing of replaced
 * sources to the main thread, gain ramps and the 25 ms fade, the stats and analysis feeds, the
 * filling of output buffers in several formats and channel counts, and sample conversion. Each
 * test pushes onto rings.output and then calls drain_queues, render_block or a fill_output_* call.
 * Nothing queued takes effect before one of those runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/mixer.hpp"
#include "fake_host.hpp"

namespace tessarin::audio {
namespace {

using testing::ScriptedSource;
using testing::SourceLog;

struct MixerFixture : ::testing::Test {
  AudioRings rings = make_audio_rings();
  // The order of these members matters: rings must exist before out binds to rings.output and
  // before mixer moves rings.mixer out of it.
  OutputParts& out = rings.output;
  std::shared_ptr<AudioStats> stats = std::make_shared<AudioStats>();
  Mixer mixer{std::move(rings.mixer), stats, 48000.0f};
  std::shared_ptr<SourceLog> log = std::make_shared<SourceLog>();

  void send(AudioCommand c) { ASSERT_TRUE(push_command(out.commands, std::move(c))); }
  void send_words(std::initializer_list<float> words) {
    SynthMessage m;
    std::copy(words.begin(), words.end(), m.words.begin());
    // words is a fixed-size array; count says how many leading words the message carries.
    m.count = static_cast<std::uint8_t>(words.size());
    ASSERT_TRUE(push_message(out.messages, m));
  }
  // Sets a scripted source, resumes, and drains, so the mixer holds a playing source whose fade
  // starts at zero.
  void playing_source() {
    send(AudioCommand::set(std::make_unique<ScriptedSource>(log)));
    send(AudioCommand::resume());
    mixer.drain_queues();
  }
  // Each pop takes one retired source off the ring and releases it on this thread, which is what
  // the drops counters observe.
  std::size_t drain_retired() {
    std::size_t n = 0;
    while (out.retired.pop()) ++n;
    return n;
  }
};

TEST_F(MixerFixture, CommandsThenMessagesInOrder) {
  send_words({9.0f});  // queued before any source: the source set below still receives it
  send(AudioCommand::set(std::make_unique<ScriptedSource>(log)));
  send_words({1.0f, 2.0f, 3.0f});
  mixer.drain_queues();
  // The message queued before the set still reaches the new source, so a drain applies all
  // commands before it hands out any message.
  ASSERT_EQ(log->messages.size(), 2u);
  EXPECT_EQ(log->messages[0], (std::vector<float>{9.0f}));
  EXPECT_EQ(log->messages[1], (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_TRUE(out.messages.ring().empty());
}

TEST_F(MixerFixture, MessageWithoutSourceIsDropped) {
  send_words({4.0f});
  mixer.drain_queues();
  // Without a source the message is still consumed, so it cannot reach a source set later.
  EXPECT_TRUE(out.messages.ring().empty());
  EXPECT_TRUE(log->messages.empty());
}

TEST_F(MixerFixture, SetSourceWithoutResumeStaysSilent) {
  send(AudioCommand::set(std::make_unique<ScriptedSource>(log)));
  send_words({4.0f});
  mixer.drain_queues();
  mixer.render_block(512);
  EXPECT_EQ(log->messages.size(), 1u);
  EXPECT_TRUE(log->renders.empty());
  EXPECT_FALSE(stats->sounding.load());
  // total_frames counts every rendered frame, silent or not, while the analysis ring gets nothing
  // when nothing sounds.
  EXPECT_EQ(stats->total_frames.load(), 512u);
  EXPECT_TRUE(out.analysis.ring().empty());
}

TEST_F(MixerFixture, SecondSetSourceRetiresTheFirstForTheMainThread) {
  auto other = std::make_shared<SourceLog>();
  send(AudioCommand::set(std::make_unique<ScriptedSource>(other)));
  send(AudioCommand::set(std::make_unique<ScriptedSource>(log)));
  mixer.drain_queues();
  EXPECT_EQ(other->drops, 0) << "the audio thread frees nothing";
  // The replaced source went onto the retired ring; popping it here is what frees it.
  EXPECT_EQ(drain_retired(), 1u);
  EXPECT_EQ(other->drops, 1);
  EXPECT_TRUE(mixer.has_source());
}

TEST_F(MixerFixture, FullRetireRingAbandonsTheSource) {
  // 64 retirements fill the ring; the 65th replaced source is abandoned, never freed.
  auto abandoned = std::make_shared<SourceLog>();
  for (int i = 0; i < 65; ++i) {
    send(AudioCommand::set(std::make_unique<ScriptedSource>(i == 64 ? log : abandoned)));
    mixer.drain_queues();
  }
  // Sets 2 to 65 retired the 64 earlier sources and filled the ring; the stop is the 65th
  // retirement, of the source logging to log, and finds no room.
  send(AudioCommand::stop());
  mixer.drain_queues();
  EXPECT_EQ(drain_retired(), 64u);
  EXPECT_EQ(abandoned->drops, 64);
  EXPECT_EQ(log->drops, 0);  // abandoned by design: stays allocated for the run
  delete static_cast<ScriptedSource*>(log->self);  // keeps the leak checker quiet
}

TEST_F(MixerFixture, SoundingBlockFeedsAnalysisAndStats) {
  playing_source();
  mixer.render_block(300);
  EXPECT_TRUE(stats->sounding.load());
  EXPECT_EQ(stats->source_frames.load(), 300u);
  std::vector<float> mono(1000);
  ASSERT_EQ(out.analysis.pop_slice(mono), 300u);
  // The analysis gets the left/right average of the source's 0.5 and −0.25 without the fade, which
  // at frame 0 would make the value tiny.
  EXPECT_FLOAT_EQ(mono[0], (0.5f - 0.25f) * 0.5f);
  send(AudioCommand::set(std::make_unique<ScriptedSource>(log)));
  mixer.drain_queues();
  // Setting a source restarts the source_frames count at zero.
  EXPECT_EQ(stats->source_frames.load(), 0u);
}

TEST_F(MixerFixture, GainRamps) {
  struct Case {
    float from, target, seconds, step;
  };
  // At 48000 Hz, 0.06 s is 2880 frames, so 0 to 1 steps 1/2880 per frame; a step of 1.0 for 1 to
  // 0.25 shows the step is a fraction of the ramp, and a zero or negative duration jumps in one
  // frame.
  for (const Case c : {Case{1.0f, 1.0f, 0.06f, 0.0f}, Case{0.0f, 1.0f, 0.06f, 1.0f / 2880.0f},
                       Case{1.0f, 0.25f, 0.0f, 1.0f}, Case{1.0f, 0.25f, -1.0f, 1.0f}}) {
    // A zero-second ramp to c.from, applied by one advance_frame, sets the starting gain for the
    // case.
    send(AudioCommand::ramp(c.from, 0.0f));
    mixer.drain_queues();
    mixer.advance_frame();
    ASSERT_EQ(mixer.gain(), c.from);
    send(AudioCommand::ramp(c.target, c.seconds));
    mixer.drain_queues();
    EXPECT_FLOAT_EQ(mixer.gain_step(), c.step) << c.from << " → " << c.target;
    int frames = 0;
    // The 10000-frame cap ends the loop if a ramp never lands exactly on its target.
    while (mixer.gain() != c.target && frames < 10000) {
      mixer.advance_frame();
      ++frames;
    }
    EXPECT_EQ(mixer.gain(), c.target);
    if (c.step > 0.0f && c.step < 1.0f) {
      EXPECT_NEAR(frames, 2880, 2);
    }
    if (c.step == 1.0f) {
      EXPECT_EQ(frames, 1);
    }
  }
}

TEST_F(MixerFixture, FadeInAndOutOver25ms) {
  playing_source();
  int frames = 0;
  while (mixer.fade() < 1.0f) {
    mixer.advance_frame();
    ++frames;
  }
  // 25 ms at 48000 Hz is 1200 frames.
  EXPECT_NEAR(frames, 1200, 1);
  send(AudioCommand::pause());
  mixer.drain_queues();
  frames = 0;
  while (mixer.playing()) {
    mixer.advance_frame();
    ++frames;
  }
  // Pausing fades out over the same 1200 frames; playing turns false only once the fade reaches
  // zero.
  EXPECT_NEAR(frames, 1200, 1);
  EXPECT_EQ(mixer.fade(), 0.0f);
  EXPECT_FALSE(mixer.pausing());
  log->renders.clear();
  mixer.render_block(64);
  EXPECT_TRUE(log->renders.empty()) << "a paused mixer no longer renders";
}

TEST_F(MixerFixture, PauseWhileStoppedChangesNothingAndResumeCancelsAPause) {
  send(AudioCommand::pause());
  mixer.drain_queues();
  EXPECT_FALSE(mixer.pausing());
  playing_source();
  for (int i = 0; i < 1200; ++i) mixer.advance_frame();
  send(AudioCommand::pause());
  mixer.drain_queues();
  for (int i = 0; i < 600; ++i) mixer.advance_frame();
  // 600 frames into the 1200-frame fade-out, the fade is near halfway.
  const float halfway = mixer.fade();
  send(AudioCommand::resume());
  mixer.drain_queues();
  // resume leaves the fade where it stands and reverses its direction, with no jump.
  EXPECT_EQ(mixer.fade(), halfway);
  mixer.advance_frame();
  EXPECT_GT(mixer.fade(), halfway);
}

TEST_F(MixerFixture, FinishedStreamStopsByItself) {
  auto feed = make_ring<float>(64);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto closed = std::make_shared<std::atomic<bool>>(false);
  const std::vector<float> samples = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  // The feed holds interleaved stereo: frames (0.1, 0.2) and (0.3, 0.4), with 0.5 left over.
  ASSERT_EQ(feed.producer.push_slice(samples), 5u);
  send(AudioCommand::set_stream(std::make_unique<StreamSource>(finished, std::move(feed.consumer), closed)));
  send(AudioCommand::resume());
  mixer.drain_queues();
  // Marking the stream finished lets the mixer stop once the feed runs dry.
  finished->store(true);
  mixer.render_block(8);
  EXPECT_EQ(mixer.left()[0], 0.1f);
  EXPECT_EQ(mixer.right()[1], 0.4f);
  EXPECT_EQ(mixer.left()[2], 0.0f) << "the odd sample stays out; the rest is silent";
  EXPECT_FALSE(mixer.playing());
  send(AudioCommand::stop());
  mixer.drain_queues();
  // Stopping only retires the stream source; closed is set when drain_retired releases it below.
  EXPECT_FALSE(closed->load());
  EXPECT_EQ(drain_retired(), 1u);
  EXPECT_TRUE(closed->load()) << "released on the main thread, which sets closed";
}

// The callback walks the buffer in chunks of 1024 frames with one render each.
TEST_F(MixerFixture, StereoF32BufferRendersAsChunksOf1024) {
  playing_source();
  mixer.set_output_channels(2);
  std::vector<float> samples(3000 * 2, 7.0f);
  OutputBuffer buffer{.format = SampleFormat::F32, .data = samples.data(), .samples = samples.size()};
  mixer.fill_output_f32(buffer, {});
  // 3000 frames are 1024 + 1024 + 952.
  EXPECT_EQ(log->renders, (std::vector<std::size_t>{1024, 1024, 952}));
  // Frame i carries fade (i + 1)/1200 times the source's 0.5: frame 0 gives 0.5/1200 and frame 600
  // gives 0.5·601/1200.
  EXPECT_NEAR(samples[0], 0.5f / 1200.0f, 1e-7f) << "the fade rises frame by frame";
  EXPECT_NEAR(samples[2 * 600], 0.5f * 601.0f / 1200.0f, 1e-4f);
  // By frame 2999 the 1200-frame fade is complete, so left and right are the raw 0.5 and −0.25.
  EXPECT_NEAR(samples[2 * 2999], 0.5f, 1e-6f);
  EXPECT_NEAR(samples[2 * 2999 + 1], -0.25f, 1e-6f);
  EXPECT_EQ(stats->total_frames.load(), 3000u);
}

TEST_F(MixerFixture, SixChannelsAlternateLeftRightAndPartialFrameStaysUnwritten) {
  playing_source();
  // 1300 frames is past the 1200-frame fade, so output is at full level.
  for (int i = 0; i < 1300; ++i) mixer.advance_frame();
  mixer.set_output_channels(6);
  std::vector<std::int16_t> samples(6 * 4 + 3, 1234);
  OutputBuffer buffer{.format = SampleFormat::I16, .data = samples.data(), .samples = samples.size()};
  mixer.fill_output_i16(buffer, {});
  for (int frame = 0; frame < 4; ++frame) {
    // Even channels take left and odd ones right: 0.5 × 32768 = 16384 and −0.25 × 32768 = −8192.
    for (int j = 0; j < 6; ++j) EXPECT_EQ(samples[frame * 6 + j], j % 2 ? -8192 : 16384);
  }
  // 27 samples hold four whole 6-channel frames; the last 3 are never written.
  for (int i = 24; i < 27; ++i) EXPECT_EQ(samples[i], 1234);
}

TEST_F(MixerFixture, PlaybackInstantNeverMovesBackAndLatencyIsNeverNegative) {
  mixer.set_output_channels(2);
  OutputBuffer empty{.format = SampleFormat::F32};
  mixer.fill_output_f32(empty, {.callback = {.seconds = 10}, .playback = {.seconds = 10, .nanoseconds = 5000}});
  // Latency is playback minus callback: 10 s + 5000 ns − 10 s = 5000 ns.
  EXPECT_EQ(stats->latency_ns.load(), 5000u);
  mixer.fill_output_f32(empty, {.callback = {.seconds = 10}, .playback = {.seconds = 9}});
  // The earlier playback instant is ignored; the latest stays 10,000,005,000 ns and latency still
  // measures from it.
  EXPECT_EQ(mixer.latest_playback_ns(), 10'000'005'000u);
  EXPECT_EQ(stats->latency_ns.load(), 5000u);
  mixer.fill_output_f32(empty, {.callback = {.seconds = 20}, .playback = {.seconds = 11}});
  // Playback 11 s before a callback at 20 s would be negative, so latency is held at 0.
  EXPECT_EQ(stats->latency_ns.load(), 0u);
  mixer.fill_output_f32(empty, {.callback = {}, .playback = {.seconds = std::numeric_limits<std::int64_t>::max()}});
  // Seconds of int64 max overflow in nanoseconds and saturate at uint64 max.
  EXPECT_EQ(mixer.latest_playback_ns(), std::numeric_limits<std::uint64_t>::max());
}

TEST_F(MixerFixture, CommandsTakeEffectAtTheNextCallback) {
  mixer.set_output_channels(1);
  std::vector<float> samples(16);
  OutputBuffer buffer{.format = SampleFormat::F32, .data = samples.data(), .samples = samples.size()};
  send(AudioCommand::set(std::make_unique<ScriptedSource>(log)));
  send(AudioCommand::resume());
  EXPECT_TRUE(log->renders.empty());
  mixer.fill_output_f32(buffer, {});
  // Both commands were only queued; the callback drains them first and then renders all 16
  // one-channel frames.
  EXPECT_EQ(log->renders, (std::vector<std::size_t>{16}));
}

TEST(MixerDeath, WrongSampleTypeIsFatal) {
  AudioRings rings = make_audio_rings();
  Mixer mixer(std::move(rings.mixer), std::make_shared<AudioStats>(), 48000.0f);
  std::vector<std::int16_t> samples(4);
  OutputBuffer buffer{.format = SampleFormat::I16, .data = samples.data(), .samples = samples.size()};
  // fill_output_f32 given an I16 buffer aborts with this message.
  EXPECT_DEATH(mixer.fill_output_f32(buffer, {}), "host supplied incorrect sample type");
}

struct ConversionCase {
  float x;
  float f32;
  std::int32_t i32;
  std::int16_t i16;
  std::uint16_t u16;
};

// i32 scales by 2^31 and i16 by 32768, both truncating toward zero, so −0.00001 gives −21474 and
// 0. u16 adds 32768 on top of the i16 value, so 0.5 gives 49152. f32 passes values through
// unclamped, infinity included. Every format maps NaN to silence.
TEST(Conversion, EveryFormatSaturatesAndMapsNaNToSilence) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ConversionCase cases[] = {
      {1.0f, 1.0f, 2147483647, 32767, 65535},
      {-1.0f, -1.0f, -2147483647 - 1, -32768, 0},
      {0.0f, 0.0f, 0, 0, 32768},
      {nan, 0.0f, 0, 0, 32768},
      {2.0f, 2.0f, 2147483647, 32767, 65535},
      {-2.0f, -2.0f, -2147483647 - 1, -32768, 0},
      {0.5f, 0.5f, 1073741824, 16384, 49152},
      {-0.00001f, -0.00001f, -21474, 0, 32768},
      {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 2147483647, 32767, 65535},
  };
  for (const ConversionCase& c : cases) {
    EXPECT_EQ(convert_f32(c.x), c.f32) << c.x;
    EXPECT_EQ(convert_i32(c.x), c.i32) << c.x;
    EXPECT_EQ(convert_i16(c.x), c.i16) << c.x;
    EXPECT_EQ(convert_u16(c.x), c.u16) << c.x;
  }
}

}  // namespace
}  // namespace tessarin::audio
