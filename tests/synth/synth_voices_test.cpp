/*
 * Tests the synth's voice pool and message handling directly, without rendering whole scripts. It
 * covers what happens when the 128-voice pool is full, moving a voice scheduled in the past up to
 * the current clock, which voices each message adds, and how many random draws each message uses
 * even while sound is off. It also covers which word counts, codes and values are accepted, and
 * when the first step falls after a switch-on. draws_between counts draws by replaying
 * XorShift64Star from a saved state until it reaches a later one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "classes/synth.hpp"
#include "synth_script.hpp"

namespace portfolio {
namespace {

constexpr float rate = 48000.0f;

// Returns n when n calls to next() from state `from` reach `to`, so one draw gives 1. If that does
// not happen within 100 draws, it returns the uint64 maximum.
std::uint64_t draws_between(std::uint64_t from, std::uint64_t to) {
  XorShift64Star random{from};
  for (std::uint64_t n = 0; n < 100; ++n) {
    if (random.state == to) return n;
    random.next();
  }
  return std::numeric_limits<std::uint64_t>::max();
}

void send(Synth& synth, std::vector<float> words) { synth.handle_message(words); }

TEST(SynthVoices, FullPoolMovesTheLastVoiceIntoSlotZero) {
  const auto synth = Synth::create(rate);
  // Starts at 10 to 137 s, far ahead of the clock at 0, so no voice finishes and each start is
  // unique.
  for (int i = 0; i < 128; ++i) synth->kick(10.0 + i);  // far ahead, told apart by start
  ASSERT_EQ(synth->voices().size(), 128u);
  const std::uint64_t last_start = synth->voices()[127].start_sample;
  const std::uint64_t second_start = synth->voices()[1].start_sample;
  // The 129th voice arrives at a full pool. The expected layout is: the old last voice in slot 0,
  // slot 1 unchanged, and the new kick at 127 starting at 500 × 48000.
  synth->kick(500.0);
  ASSERT_EQ(synth->voices().size(), 128u);
  EXPECT_EQ(synth->voices()[0].start_sample, last_start);
  EXPECT_EQ(synth->voices()[1].start_sample, second_start);
  EXPECT_EQ(synth->voices()[127].start_sample, 500u * 48000u);
}

TEST(SynthVoices, VoiceScheduledInThePastPlaysWholeFromNow) {
  const auto synth = Synth::create(rate);
  std::vector<float> left(4800), right(4800);
  // 4800 frames move the clock to 0.1 s.
  synth->render(left, right);  // clock at 0.1 s
  synth->kick(0.04);
  ASSERT_EQ(synth->voices().size(), 1u);
  const SynthVoice& voice = synth->voices()[0];
  EXPECT_EQ(voice.start_sample, 4800u);
  const auto start = static_cast<std::uint64_t>(std::ceil(0.04 * 48000.0));
  const auto end = static_cast<std::uint64_t>(std::ceil((0.04 + 0.35) * 48000.0));
  // The end keeps the scheduled span, shifted by the gap from the scheduled start (about sample
  // 1920) to now (sample 4800).
  EXPECT_EQ(voice.end_sample, end + (4800u - start));
  // The envelope stages move by the same 0.06 s: they end at 0.1 and 0.42 s, and the pitch stage
  // ends at 0.22 s.
  EXPECT_NEAR(voice.amplitude.stage(0).end, 0.1, 1e-12);
  EXPECT_NEAR(voice.amplitude.stage(1).end, 0.1 + 0.32, 1e-12);
  EXPECT_NEAR(voice.pitch.stage(1).end, 0.1 + 0.12, 1e-12);
}

TEST(SynthMessages, ClickWhileOffPlaysNothingButDrawsOnce) {
  const auto synth = Synth::create(rate);
  const std::uint64_t before = synth->random_state();
  send(*synth, {4.0f});
  EXPECT_TRUE(synth->voices().empty());
  // Exactly one draw is used although no voice is added.
  EXPECT_EQ(draws_between(before, synth->random_state()), 1u);
}

TEST(SynthMessages, ClickPlaysADroppingBlipAndATick) {
  const auto synth = Synth::create(rate);
  send(*synth, testing::switch_on);
  send(*synth, {4.0f});
  ASSERT_EQ(synth->voices().size(), 2u);
  EXPECT_EQ(synth->voices()[0].kind, SynthVoice::sine);
  // The blip is a sine voice whose pitch stage starts at 55 Hz.
  EXPECT_EQ(synth->voices()[0].pitch.open_stage().from, 55.0);
  EXPECT_EQ(synth->voices()[1].kind, SynthVoice::noise);
  // The tick is centred, with both gains equal to √0.5.
  EXPECT_FLOAT_EQ(synth->voices()[1].left_gain, std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(synth->voices()[1].right_gain, std::sqrt(0.5f));
}

TEST(SynthMessages, ChordPlaysThreeNotesAndAFourNoteArpeggioAnOctaveUp) {
  const auto synth = Synth::create(rate);
  send(*synth, testing::switch_on);
  const std::uint64_t before = synth->random_state();
  send(*synth, {2.0f, 1.0f});
  ASSERT_EQ(synth->voices().size(), 7u);
  // The four draws pick the four arpeggio notes.
  EXPECT_EQ(draws_between(before, synth->random_state()), 4u);
  // Replaying from the saved state reproduces the arpeggio notes in the order they were drawn.
  XorShift64Star replay{before};
  for (std::size_t i = 0; i < 7; ++i) {
    const SynthVoice& voice = synth->voices()[i];
    EXPECT_EQ(voice.kind, SynthVoice::sine);
    // A chord value of 1.0 pans every note hard right.
    EXPECT_NEAR(voice.left_gain, 0.0f, 1e-7f);  // hard right
    EXPECT_FLOAT_EQ(voice.right_gain, 1.0f);
    const double pitch = voice.pitch.open_stage().from;
    if (i < 3) {
      constexpr std::array<double, 3> chord = {659.2551138257398, 783.9908719634985, 1046.5022612023945};
      EXPECT_NEAR(pitch, chord[i], 1e-9);
    } else {
      const int note = arpeggio_note(replay.next());
      // Note 57 maps to 440 Hz; for example, note 69 gives 880 Hz.
      EXPECT_NEAR(pitch, 440.0 * std::pow(2.0, (note - 57) / 12.0), 1e-9);
    }
  }
  // Offsets 0, 0.055, 0.11, then 0.2 to 0.38.
  EXPECT_EQ(synth->voices()[1].start_sample, static_cast<std::uint64_t>(std::ceil(0.055 * 48000.0)));
  EXPECT_EQ(synth->voices()[6].start_sample, static_cast<std::uint64_t>(std::ceil(0.38 * 48000.0)));
}

TEST(SynthMessages, ChordAndTickWhileOffStillDraw) {
  const auto synth = Synth::create(rate);
  std::uint64_t before = synth->random_state();
  send(*synth, {2.0f, 0.0f});
  // Even while off, a chord uses 4 draws and a tick uses 2.
  EXPECT_EQ(draws_between(before, synth->random_state()), 4u);
  before = synth->random_state();
  send(*synth, {3.0f, -0.5f});
  EXPECT_EQ(draws_between(before, synth->random_state()), 2u);
  EXPECT_TRUE(synth->voices().empty());
}

TEST(SynthMessages, WordCountsCodesAndValuesDecide) {
  struct Case {
    const char* name;
    std::vector<float> words;
    bool sound_on_after;
    std::size_t voices_after;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"switch on", {0.0f, 1.0f}, true, 0},
      {"switch at exactly 0.5 is off", {0.0f, 0.5f}, false, 0},
      {"switch with three words", {0.0f, 1.0f, 0.0f}, false, 0},
      {"switch with a NaN value", {0.0f, nan}, false, 0},
      {"click", {4.0f}, true, 2},
      {"click code not exactly 4", {4.0001f}, true, 0},
      {"click with two words", {4.0f, 0.0f}, true, 0},
      {"tick", {3.0f, 0.25f}, true, 1},
      {"tick with an infinite pan", {3.0f, inf}, true, 0},
      {"unknown code", {9.0f, 1.0f}, true, 0},
      {"empty", {}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto synth = Synth::create(rate);
    // Every synth starts off. Cases expected to end on are switched on first, except the switch-on
    // case itself, so each case tests only its own message.
    if (c.sound_on_after && c.words != std::vector<float>{0.0f, 1.0f}) send(*synth, testing::switch_on);
    send(*synth, c.words);
    EXPECT_EQ(synth->sound_on(), c.sound_on_after);
    EXPECT_EQ(synth->voices().size(), c.voices_after);
  }
}

TEST(SynthMessages, SwitchOnSchedulesTheFirstStepSoon) {
  const auto synth = Synth::create(rate);
  std::vector<float> left(4800), right(4800);
  synth->render(left, right);
  send(*synth, testing::switch_on);
  // Switching on at 0.1 s puts the first step 0.05 s later and restarts the step counter at 0.
  EXPECT_NEAR(synth->next_step_time(), 0.15, 1e-12);
  EXPECT_EQ(synth->step_counter(), 0u);
}

}  // namespace
}  // namespace portfolio
