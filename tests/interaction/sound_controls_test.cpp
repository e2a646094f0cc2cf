/*
 * Tests the sound controls. They turn sound on at the first gesture and toggle it from the m key
 * or a switch click. Each state change goes to a synth sink as a switch message. When the sink
 * refuses a message the change is kept pending and resent on a later update. Queued sound events
 * are flushed once per frame, ahead of an energy message.
 */
#include "classes/sound_controls.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace portfolio {
namespace {

using tessarin::Key;
using tessarin::PointerEvent;
using tessarin::PointerKind;

// Sink that records each accepted message; setting full makes push refuse and drop messages, as a
// full ring would.
struct RecordingSink final : SynthSink {
  std::vector<tessarin::audio::SynthMessage> sent;
  bool full = false;
  bool push(const tessarin::audio::SynthMessage& m) override {
    if (full) return false;
    sent.push_back(m);
    return true;
  }
};

// The sound switch covers x < 10; nothing else is a region.
struct SwitchRegion final : RegionLookup {
  // Only x below 10 lands on the switch, so up_at(5) is on it and up_at(50) is on the scene.
  std::optional<std::uint32_t> hit(float x, float) const override {
    return x < 10.0f ? std::optional<std::uint32_t>(sound_switch_id) : std::nullopt;
  }
};

PointerEvent up_at(float x) { return {.time = 0.0, .x = x, .y = 5.0f, .kind = PointerKind::Up}; }

// A switch message has two words: 0 first, then 1 for on or 0 for off.
void expect_switch(const tessarin::audio::SynthMessage& m, float on) {
  EXPECT_EQ(m.count, 2);
  EXPECT_EQ(m.words[0], 0.0f);
  EXPECT_EQ(m.words[1], on);
}

TEST(SoundControls, SwitchesAndGestures) {
  struct Case {
    const char* name;
    std::uint8_t on_before;
    std::vector<Key> keys;
    std::vector<PointerEvent> events;
    std::optional<std::uint32_t> clicked;
    std::uint8_t on_after;
    int messages;
  };
  // While off, a release on the scene or any key other than Escape turns sound on; a release over
  // the switch without its click does not. Only lower-case m toggles, the switch click toggles
  // exactly once, and gestures while on send nothing.
  const std::vector<Case> cases = {
      {"m toggles off", 1, {Key::character("m")}, {}, {}, 0, 1},
      {"m toggles on", 0, {Key::character("m")}, {}, {}, 1, 1},
      {"M does not toggle", 1, {Key::character("M")}, {}, {}, 1, 0},
      {"switch click while off: one toggle", 0, {}, {up_at(5.0f)}, sound_switch_id, 1, 1},
      {"switch click while on", 1, {}, {up_at(5.0f)}, sound_switch_id, 0, 1},
      {"first release on the scene", 0, {}, {up_at(50.0f)}, {}, 1, 1},
      {"a release on the switch alone is no gesture", 0, {}, {up_at(5.0f)}, {}, 0, 0},
      {"a release on the switch, then one on the scene", 0, {}, {up_at(5.0f), up_at(50.0f)}, {}, 1, 1},
      {"any key but Escape", 0, {Key::named_key("Enter")}, {}, {}, 1, 1},
      {"Escape alone", 0, {Key::named_key("Escape")}, {}, {}, 0, 0},
      {"Escape with another key", 0, {Key::named_key("Escape"), Key::named_key("Tab")}, {}, {}, 0, 0},
      {"gestures while on change nothing", 1, {Key::named_key("Enter")}, {up_at(50.0f)}, {}, 1, 0},
  };
  const SwitchRegion regions;
  for (const Case& c : cases) {
    SoundControls s;
    s.sound_on = c.on_before;
    RecordingSink sink;
    s.update(c.keys, c.events, c.clicked, regions, sink);
    EXPECT_EQ(s.sound_on, c.on_after) << c.name;
    ASSERT_EQ(static_cast<int>(sink.sent.size()), c.messages) << c.name;
    // The only message expected is the switch, carrying the new state.
    if (c.messages == 1) expect_switch(sink.sent[0], c.on_after != 0 ? 1.0f : 0.0f);
  }
}

TEST(SoundControls, AFullRingStillChangesTheFlagAndTheSwitchIsSentLater) {
  SoundControls s;
  RecordingSink sink;
  sink.full = true;
  const SwitchRegion regions;
  const std::vector<Key> m{Key::character("m")};
  // The sink refuses the switch message, yet the flag turns on and switch_pending stays set.
  s.update(m, {}, {}, regions, sink);
  EXPECT_EQ(s.sound_on, 1);
  EXPECT_EQ(s.switch_pending, 1);
  s.send_frame(1.0f, 0.8f, sink);  // dropped too
  sink.full = false;
  // Once the sink accepts again, an update with no input sends the pending switch and clears the
  // flag; a further update sends nothing.
  s.update({}, {}, {}, regions, sink);
  ASSERT_EQ(sink.sent.size(), 1u);
  expect_switch(sink.sent[0], 1.0f);
  EXPECT_EQ(s.switch_pending, 0);
  s.update({}, {}, {}, regions, sink);
  EXPECT_EQ(sink.sent.size(), 1u);
}

TEST(SoundControls, EachEventOfAFrameIsSentOnceBeforeTheEnergy) {
  SoundControls s;
  RecordingSink sink;
  s.queue({.kind = SoundEvent::Chord, .pan = -0.25f});
  s.queue({.kind = SoundEvent::Tick, .pan = 0.5f});
  // The two queued events go out in queue order, each as its kind word then its pan. They are
  // followed by a three-word energy message of kind 1 built from the arguments, where the test
  // expects 1.7 to arrive as 2.0 and 0.8 unchanged.
  s.send_frame(1.7f, 0.8f, sink);
  ASSERT_EQ(sink.sent.size(), 3u);
  EXPECT_EQ(sink.sent[0].words[0], 2.0f);
  EXPECT_EQ(sink.sent[0].words[1], -0.25f);
  EXPECT_EQ(sink.sent[1].words[0], 3.0f);
  EXPECT_EQ(sink.sent[1].count, 2);
  EXPECT_EQ(sink.sent[2].count, 3);
  EXPECT_EQ(sink.sent[2].words[0], 1.0f);
  EXPECT_FLOAT_EQ(sink.sent[2].words[1], 2.0f);
  EXPECT_FLOAT_EQ(sink.sent[2].words[2], 0.8f);
  // The send emptied the queue, so this frame adds just the energy message.
  s.send_frame(0.0f, 0.8f, sink);
  EXPECT_EQ(sink.sent.size(), 4u);  // only the energy
}

TEST(SoundControls, MessagesAndPan) {
  // The click message is a single word of kind 4.
  EXPECT_EQ(click_message().count, 1);
  EXPECT_EQ(click_message().words[0], 4.0f);
  // sound_pan maps 0.4 to 0.25 and clamps far values to -1 and 1.
  EXPECT_FLOAT_EQ(sound_pan(0.4), 0.25f);
  EXPECT_FLOAT_EQ(sound_pan(-4.0), -1.0f);
  EXPECT_FLOAT_EQ(sound_pan(4.0), 1.0f);
  // Reduced motion scales motion by 0.35.
  EXPECT_FLOAT_EQ(motion_factor_for(true), 0.35f);
  EXPECT_FLOAT_EQ(motion_factor_for(false), 1.0f);
}

}  // namespace
}  // namespace portfolio
