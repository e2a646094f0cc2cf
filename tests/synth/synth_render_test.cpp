/*
 * Renders the synth offline from scripted messages and checks properties of the output. It covers
 * exact silence when the synth is never switched on or has been switched off, identical bits for
 * repeated scripts and for different block sizes, note onsets on the sequencer's step grid,
 * loudness bands, rejection of non-finite message words, resync after a stalled render, and a WAV
 * round trip. Most tests build traffic with music_script, feed it through render_script (messages
 * first, then each block) and measure with rms or peak. The tests that inspect the voice pool call
 * handle_message and render directly, one block at a time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <vector>

#include "classes/synth.hpp"
#include "synth_script.hpp"

namespace portfolio {
namespace {

using testing::render_script;
using testing::ScriptMessage;
using testing::StereoBuffer;

// The tests treat the sample rate as an exact integer frame count per second, so `second` converts
// seconds to frame indices.
constexpr float rate = 48000.0f;
constexpr std::uint64_t second = 48000;
// One sequencer step is 5/28 s, about 0.1786 s, so a 16-step bar lasts about 2.857 s.
constexpr double step_length = 5.0 / 28.0;
constexpr double bar_length = 16.0 * step_length;

// The energy value is the middle of three words; the first and last stay fixed at 1.0 and 0.8.
std::vector<float> energy(float value) { return {1.0f, value, 0.8f}; }

// The app's traffic: switch on at `on_frame`, and an energy message every 800 frames (a 60 Hz
// frame) whose value follows `speed(seconds)`.
template <typename Speed>
std::vector<ScriptMessage> music_script(std::uint64_t on_frame, std::uint64_t frames, Speed speed) {
  std::vector<ScriptMessage> script;
  // Frame f carries speed(f / 48000), so the message at frame 2400 gets speed(0.05).
  for (std::uint64_t f = 0; f < frames; f += 800) script.push_back({f, energy(speed(static_cast<double>(f) / second))});
  script.push_back({on_frame, testing::switch_on});
  // A stable sort keeps insertion order among equal frames, so when on_frame is a multiple of 800
  // the energy message at that frame still reaches the synth before the switch-on.
  std::stable_sort(script.begin(), script.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
  return script;
}

// Compares exactly against 0.0f over [from, to), so a tail that is merely tiny counts as sound.
bool all_zero(const StereoBuffer& b, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (b.left[i] != 0.0f || b.right[i] != 0.0f) return false;
  }
  return true;
}

// A click, a chord and a tick arrive while the synth is off, and the test expects neither output
// nor a single pooled voice.
TEST(SynthRender, NeverSwitchedOnIsExactSilence) {
  const auto synth = Synth::create(rate);
  const std::vector<ScriptMessage> script = {
      {0, energy(3.0f)}, {1000, {4.0f}}, {20000, {2.0f, 0.5f}}, {40000, {3.0f, -0.5f}}};
  // Two seconds, rendered in 1024-frame blocks.
  const StereoBuffer out = render_script(*synth, 2 * second, 1024, script);
  EXPECT_TRUE(all_zero(out, 0, out.left.size()));
  EXPECT_TRUE(synth->voices().empty());
}

TEST(SynthRender, SwitchingOffFadesToExactSilenceAndEmptiesThePool) {
  const auto synth = Synth::create(rate);
  const std::uint64_t off = 3 * second;
  std::vector<ScriptMessage> script = music_script(0, off, [](double) { return 1.0f; });
  script.push_back({off, testing::switch_off});
  const StereoBuffer out = render_script(*synth, off + 2 * second, 1024, script);
  // The fade has a time constant of 0.08 s from about 0.72: under 1e-5 after about 0.9 s.
  const auto silent_from = static_cast<std::size_t>(off + 0.91 * second);
  // The fade must still be audible between 0.8 s and 0.91 s after the switch-off, so the test
  // fails if silence is forced too early.
  EXPECT_FALSE(all_zero(out, static_cast<std::size_t>(off + 0.8 * second), silent_from));
  // From 0.91 s on, every sample must be exactly zero, not just small.
  EXPECT_TRUE(all_zero(out, silent_from, out.left.size()));
  EXPECT_TRUE(synth->voices().empty());
  EXPECT_TRUE(synth->silent());
}

TEST(SynthRender, SwitchingOnAgainStartsClean) {
  const auto first = Synth::create(rate);
  std::vector<ScriptMessage> script = music_script(0, 3 * second, [](double) { return 1.0f; });
  script.push_back({3 * second, testing::switch_off});
  // Three seconds of music, then two seconds in which the fade runs out.
  render_script(*first, 5 * second, 1024, script);
  ASSERT_TRUE(first->silent());
  // After the silence nothing of the old music is left to hear: the restarted output matches a
  // fresh synth switched on at the same clock, up to the hiss and random state it carried on.
  const StereoBuffer again = render_script(*first, second, 1024, {{0, testing::switch_on}});
  // The first 2000 frames (about 42 ms) lie before the first step at 0.05 s, which is frame 2400.
  EXPECT_LT(testing::rms(again.left, 0, 2000), 1e-3);  // hiss only before the first step
  // From the first step on, the level must rise at least tenfold over the hiss-only stretch.
  EXPECT_GT(testing::rms(again.left, 2400, 12000), 10.0 * testing::rms(again.left, 0, 2000));
}

TEST(SynthRender, SameScriptGivesTheSameBits) {
  std::vector<ScriptMessage> script =
      music_script(2400, 6 * second, [](double t) { return static_cast<float>(1.5 + std::sin(t)); });
  script.push_back({100000, {2.0f, 0.3f}});
  script.push_back({150000, {3.0f, -0.7f}});
  script.push_back({200000, {4.0f}});
  // The three extra messages were appended after music_script sorted its output, so the script is
  // sorted again by frame.
  std::stable_sort(script.begin(), script.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
  const auto a = Synth::create(rate);
  const auto b = Synth::create(rate);
  const StereoBuffer x = render_script(*a, 6 * second, 512, script);
  const StereoBuffer y = render_script(*b, 6 * second, 512, script);
  EXPECT_EQ(x.left, y.left);
  EXPECT_EQ(x.right, y.right);
  // Requires real sound, so the equality checks cannot pass by comparing two silent buffers.
  EXPECT_GT(testing::rms(x.left, second, 6 * second), 0.01);
}

TEST(SynthRender, BlockSizeDoesNotChangeTheBits) {
  // Energy smoothing runs once per call, so it stays at 0 here. Interface sounds arrive at frames
  // where both block sizes start a block (multiples of 97 x 1024), and where no sequencer step
  // enters the look-ahead between the two partitions' calls, so voices join the pool in the same
  // order and draws happen in the same order.
  constexpr std::uint64_t common = 97 * 1024;
  const std::vector<ScriptMessage> script = {
      {0, {1.0f, 0.0f, 0.8f}}, {0, testing::switch_on},  {common, {2.0f, -0.4f}},
      {2 * common, {3.0f, 0.6f}}, {3 * common, {4.0f}}, {4 * common, {2.0f, 1.0f}}};
  for (const ScriptMessage& m : script) {
    const double t = static_cast<double>(m.frame) / second;
    // Walks the step times 0.05 + k·step_length up to 9 s and requires that none falls in [t −
    // 1024/48000 + 0.15, t − 97/48000 + 0.15). For the message at 99328 (t ≈ 2.0693 s) that window
    // is about [2.1980, 2.2173), and the nearest steps are about 2.1929 and 2.3714.
    for (double step = 0.05; step < 9.0; step += step_length) {
      EXPECT_FALSE(step >= t - 1024.0 / second + 0.15 && step < t - 97.0 / second + 0.15) << m.frame;
    }
  }
  const auto a = Synth::create(rate);
  const auto b = Synth::create(rate);
  // Runs one second past the last message.
  const std::uint64_t frames = 4 * common + second;
  const StereoBuffer x = render_script(*a, frames, 1024, script);
  // 4 × common / 97 is exactly 4096 blocks, so this partition also ends on the last message's
  // frame.
  const StereoBuffer y = render_script(*b, frames, 97, script);
  EXPECT_EQ(x.left, y.left);
  EXPECT_EQ(x.right, y.right);
}

// Every voice start the sequencer may produce after a switch-on at `on` seconds: each step, odd
// steps 1/35 s late, and the pad strum of step 0 at 12 ms spacing.
std::set<std::uint64_t> step_starts(double on, std::uint64_t steps) {
  // Each start is rounded up to the next sample with ceil. Step 1 with on = 0 is at 0.05 + 0.1786
  // + 0.0286 ≈ 0.2571 s, which gives sample 12343.
  std::set<std::uint64_t> starts;
  double next = on + 0.05;
  for (std::uint64_t k = 0; k < steps; ++k) {
    const double t = next + (k % 2 == 1 ? 1.0 / 35.0 : 0.0);
    // Only steps with k % 16 == 0 (the first step of each bar) get four starts, 576 samples apart
    // at this rate.
    for (int strum = 0; strum < (k % 16 == 0 ? 4 : 1); ++strum) {
      starts.insert(static_cast<std::uint64_t>(std::ceil((t + 0.012 * strum) * 48000.0)));
    }
    next += step_length;
  }
  return starts;
}

TEST(SynthRender, NoteOnsetsFallOnTheSteps) {
  const auto synth = Synth::create(rate);
  // 5120 frames, which is five 1024-frame blocks, so on ≈ 0.1067 s.
  const double on = 5120.0 / 48000.0;  // the start of the sixth block
  // 64 steps span about 11.4 s, which covers every step that can start within the 9 s rendered.
  const std::set<std::uint64_t> allowed = step_starts(on, 64);
  std::set<std::uint64_t> seen;
  std::vector<ScriptMessage> script = music_script(5120, 9 * second, [](double) { return 2.0f; });
  std::vector<float> left(1024), right(1024);
  StereoBuffer out;
  std::size_t next = 0;
  // The loop is written out here rather than calling render_script, so the pool can be read after
  // every block.
  for (std::uint64_t done = 0; done < 9 * second; done += 1024) {
    while (next < script.size() && script[next].frame <= done) synth->handle_message(script[next++].words);
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    synth->render(left, right);
    // Records the start of every voice still in the pool after a block.
    for (const SynthVoice& v : synth->voices()) seen.insert(v.start_sample);
    out.left.insert(out.left.end(), left.begin(), left.end());
  }
  // Every recorded start must match a step, a late odd step or a strum onset.
  for (const std::uint64_t start : seen) EXPECT_TRUE(allowed.contains(start)) << start;
  const auto first_step = static_cast<std::uint64_t>(std::ceil((on + 0.05) * 48000.0));
  EXPECT_TRUE(seen.contains(first_step));
  // Odd steps (late hats at this energy, random pads, odd-bar kicks) sound too.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](std::uint64_t s) {
    // Solves start = on + 0.05 + 1/35 + k·step_length for k. A start within 1e-3 of an odd integer
    // k is taken as a late odd step.
    const double k = (static_cast<double>(s) / 48000.0 - on - 0.05 - 1.0 / 35.0) / step_length;
    return std::fabs(k - std::round(k)) < 1e-3 && static_cast<long>(std::round(k)) % 2 == 1;
  }));
  // Before the first step only the hiss plays; the strum, bass and kick are far louder.
  const double hiss = testing::rms(out.left, 5120, first_step);
  EXPECT_GT(testing::rms(out.left, first_step, first_step + 2400), 10.0 * hiss);
}

TEST(SynthRender, LevelsOverBarsTwoToFourStayInBand) {
  const auto synth = Synth::create(rate);
  // Covers the first step offset plus four bars, with one extra block.
  const std::uint64_t frames = static_cast<std::uint64_t>((0.05 + 4 * bar_length) * second) + 1024;
  const StereoBuffer out = render_script(*synth, frames, 1024, music_script(0, frames, [](double t) {
                                           // The energy varies between 0.2 and 1.8.
                                           return static_cast<float>(1.0 + 0.8 * std::sin(t));
                                         }));
  // Bars two to four have indices 1 to 3. The first bar is left out of the band check.
  for (int bar = 1; bar < 4; ++bar) {
    SCOPED_TRACE(bar + 1);
    const auto from = static_cast<std::size_t>((0.05 + bar * bar_length) * second);
    const auto to = static_cast<std::size_t>((0.05 + (bar + 1) * bar_length) * second);
    for (const std::vector<float>* channel : {&out.left, &out.right}) {
      const double level = testing::rms(*channel, from, to);
      std::printf("[synth] bar %d rms %.4f\n", bar + 1, level);
      // The test requires each channel's RMS level to stay between 0.04 and 0.2 in each of these
      // bars.
      EXPECT_GT(level, 0.04);
      EXPECT_LT(level, 0.2);
    }
  }
  // A peak below 1.0 means no sample reached full scale.
  EXPECT_LT(testing::peak(out.left), 1.0f);
  EXPECT_LT(testing::peak(out.right), 1.0f);
}

TEST(SynthRender, NonFiniteWordsNeverReachTheOutput) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<ScriptMessage> clean = music_script(0, 2 * second, [](double) { return 1.2f; });
  std::vector<ScriptMessage> dirty = clean;
  // Each of these messages carries a NaN or an infinity in one of its words.
  dirty.push_back({24000, {1.0f, nan, 0.8f}});
  dirty.push_back({30000, {1.0f, 1.0f, inf}});
  dirty.push_back({36000, {0.0f, nan}});
  dirty.push_back({42000, {2.0f, -inf}});
  std::stable_sort(dirty.begin(), dirty.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
  const auto a = Synth::create(rate);
  const auto b = Synth::create(rate);
  const StereoBuffer x = render_script(*a, 2 * second, 1024, clean);
  const StereoBuffer y = render_script(*b, 2 * second, 1024, dirty);
  // The dirty run must match the clean run bit for bit, so the rejected messages leave no trace in
  // the sound or in the later random draws.
  EXPECT_EQ(x.left, y.left);
  EXPECT_EQ(x.right, y.right);
  // ASSERT stops at the first non-finite sample rather than reporting every one.
  for (const float v : y.left) ASSERT_TRUE(std::isfinite(v));
}

TEST(SynthRender, LateAudioThreadSkipsToTheNextBar) {
  const auto synth = Synth::create(rate);
  // After one second in 1024-frame blocks, the step counter has advanced past zero.
  render_script(*synth, second, 1024, {{0, testing::switch_on}});
  const std::uint64_t before = synth->step_counter();
  // The counter must sit inside a bar, so rounding it up to the next bar start actually moves it.
  ASSERT_GT(before % 16, 0u);
  std::vector<float> stall(second), other(second);
  // A single 48000-frame call moves the clock by a whole second.
  synth->render(stall, other);  // 1 s in one call: the sequencer falls more than 0.25 s behind
  std::vector<float> left(1024), right(1024);
  synth->render(left, right);
  // One second of script plus one second of stall puts the next block at 2.0 s.
  const double now = 2.0;
  // Rounds up to a multiple of 16. For example, before = 5 gives 16 and before = 21 gives 32.
  const std::uint64_t bar_start = (before + 15) / 16 * 16;
  ASSERT_GE(synth->step_counter(), bar_start);
  // The steps since the resync were scheduled from now + 0.05 s on, the first being step 0.
  const std::uint64_t scheduled = synth->step_counter() - bar_start;
  EXPECT_NEAR(synth->next_step_time(), now + 0.05 + static_cast<double>(scheduled) * step_length, 1e-9);
  // ceil(2.05 × 48000) = 98400: the kick of the resynced bar's step 0.
  const auto kick_start = static_cast<std::uint64_t>(std::ceil((now + 0.05) * 48000.0));
  EXPECT_TRUE(std::any_of(synth->voices().begin(), synth->voices().end(), [&](const SynthVoice& v) {
    return v.kind == SynthVoice::sine && v.start_sample == kick_start;
  }));
}

TEST(SynthRender, OddStepHatsNeedIntensityAboveSixTenths) {
  struct Case {
    float energy;
    bool odd_hats;
  };
  // Energy 1.0 must give no noise voice on an odd step, while 2.2 must give one.
  for (const Case c : {Case{1.0f, false}, Case{2.2f, true}}) {
    SCOPED_TRACE(c.energy);
    const auto synth = Synth::create(rate);
    const std::uint64_t frames = 3 * second;
    bool seen = false;
    std::vector<float> left(1024), right(1024);
    const auto script = music_script(0, frames, [&](double) { return c.energy; });
    std::size_t next = 0;
    for (std::uint64_t done = 0; done < frames; done += 1024) {
      while (next < script.size() && script[next].frame <= done) synth->handle_message(script[next++].words);
      synth->render(left, right);
      for (const SynthVoice& v : synth->voices()) {
        // Switch-on is at frame 0 here, so onsets are measured from 0.05 + 1/35 s.
        const double k = (static_cast<double>(v.start_sample) / 48000.0 - 0.05 - 1.0 / 35.0) / step_length;
        const bool odd = std::fabs(k - std::round(k)) < 1e-3 && static_cast<long>(std::round(k)) % 2 == 1;
        // Only noise voices count as hats.
        if (odd && v.kind == SynthVoice::noise) seen = true;
      }
    }
    EXPECT_EQ(seen, c.odd_hats);
  }
}

// 16-bit PCM stereo, little-endian.
void write_wav(const std::filesystem::path& path, const StereoBuffer& b, std::uint32_t sample_rate) {
  // Writes each integer as its bytes in host order, which gives little-endian output on a
  // little-endian host.
  std::ofstream file(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
  // Four bytes per frame: two channels of two bytes.
  const auto data_bytes = static_cast<std::uint32_t>(b.left.size() * 4);
  file.write("RIFF", 4);
  // The RIFF size counts everything after this field: the 36 remaining header bytes plus the data.
  u32(36 + data_bytes);
  file.write("WAVEfmt ", 8);
  // A 16-byte fmt chunk with format 1 (integer PCM) and 2 channels.
  u32(16);
  u16(1);
  u16(2);
  u32(sample_rate);
  // Byte rate is the rate × 4, with a block align of 4 bytes per frame and 16 bits per sample.
  u32(sample_rate * 4);
  u16(4);
  u16(16);
  file.write("data", 4);
  u32(data_bytes);
  for (std::size_t i = 0; i < b.left.size(); ++i) {
    for (const float v : {b.left[i], b.right[i]}) {
      // Clamps to [−1, 1], scales by 32767 and rounds. The value is cast to int16 and then to
      // uint16, which keeps its bit pattern. For example, 0.5 becomes 16384.
      u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))));
    }
  }
}

std::vector<std::int16_t> read_wav_samples(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Skips the 44-byte header that write_wav produces and reads the rest as interleaved 16-bit
  // samples.
  std::vector<std::int16_t> samples((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

TEST(SynthRender, TenSecondsOfMusicAsAWavFile) {
  const auto synth = Synth::create(rate);
  const std::uint64_t frames = 10 * second;
  const StereoBuffer out = render_script(*synth, frames, 1024, music_script(0, frames, [](double t) {
                                           return static_cast<float>(1.2 + std::sin(0.7 * t));
                                         }));
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "synth-music.wav";
  write_wav(path, out, 48000);
  const std::vector<std::int16_t> samples = read_wav_samples(path);
  // Samples are interleaved, so there are two per frame.
  ASSERT_EQ(samples.size(), 2 * frames);
  double sum = 0.0;
  int largest = 0;
  // 2 × second interleaved samples are one second of audio, which the level check skips.
  for (std::size_t i = 2 * second; i < samples.size(); ++i) {
    sum += static_cast<double>(samples[i]) * samples[i];
    largest = std::max(largest, std::abs(static_cast<int>(samples[i])));
  }
  // Divides by 32767 to match the float scale used in the other level tests.
  const double level = std::sqrt(sum / static_cast<double>(samples.size() - 2 * second)) / 32767.0;
  EXPECT_GT(level, 0.04);
  EXPECT_LT(level, 0.2);
  // 32767 is the value a full-scale clamped sample takes.
  EXPECT_LT(largest, 32767);  // never clipped
  std::printf("[synth] wrote %s: rms %.4f, peak %.4f\n", path.c_str(), level, largest / 32767.0);
}

}  // namespace
}  // namespace portfolio
