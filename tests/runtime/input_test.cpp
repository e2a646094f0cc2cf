/*
 * Each test drives InputState through its event methods in the order a platform loop would deliver
 * them, then reads its public fields directly. Per-frame fields such as click, released,
 * pointer_events, typed_text and wheel_delta are checked against persistent ones such as position,
 * buttons, held_keys and focused, which clear_frame must keep.
 */
#include <gtest/gtest.h>

#include "input.hpp"

namespace tessarin {
namespace {

TEST(InputState, ClickWithinSixLogicalPixels) {
  struct Case {
    float rx, ry;
    bool click;
  };
  // The press is at (100, 100). (104, 104.5) is about 6.02 px away and gives no click. (104, 104)
  // is about 5.66 px away, and (100, 106) is exactly 6 px away, so the limit is inclusive.
  for (const Case c : {Case{104.0f, 104.5f, false}, Case{104.0f, 104.0f, true},
                       Case{100.0f, 106.0f, true}}) {
    InputState input;
    input.pointer_moved(100, 100, 0.0);
    input.button(PointerButton::Primary, true, 0.1);
    input.pointer_moved(c.rx, c.ry, 0.2);
    input.button(PointerButton::Primary, false, 0.3);
    EXPECT_EQ(input.click, c.click ? 1 : 0) << c.rx << "," << c.ry;
    EXPECT_EQ(input.released, 1);
    EXPECT_EQ(input.buttons, 0);
  }
}

TEST(InputState, ReleaseWithoutPressIsNoClick) {
  InputState input;
  input.button(PointerButton::Primary, false, 0.0);
  EXPECT_EQ(input.released, 1);
  EXPECT_EQ(input.click, 0);
}

TEST(InputState, FocusLossCancelsHeldPress) {
  InputState input;
  input.pointer_moved(5, 5, 0.0);
  input.button(PointerButton::Primary, true, 0.1);
  input.key(Key::character("a"), true, false, "a");
  // Clearing here drops the press event, so the single event asserted below can only come from the
  // focus loss.
  input.clear_frame();
  input.focus_changed(false, 0.5);
  // Losing focus cancels the held button with one Cancel event and forgets held keys, while
  // reporting released and focus_lost.
  ASSERT_EQ(input.pointer_events.size(), 1u);
  EXPECT_EQ(input.pointer_events[0].kind, PointerKind::Cancel);
  EXPECT_EQ(input.buttons, 0);
  EXPECT_EQ(input.primary_down, 0);
  EXPECT_TRUE(input.held_keys.empty());
  EXPECT_EQ(input.released, 1);
  EXPECT_EQ(input.focus_lost, 1);
  EXPECT_EQ(input.focused, 0);
  // A second loss with nothing held adds no cancel.
  input.focus_changed(false, 0.6);
  EXPECT_EQ(input.pointer_events.size(), 1u);
}

TEST(InputState, TypedTextSkipsControlCharacters) {
  struct Case {
    const char* text;
    const char* typed;
  };
  // Carriage return, tab and the other escaped control characters give no typed text; "a\x7f"
  // shows that a text holding one is dropped whole, not stripped.
  for (const Case c : {Case{"\r", ""}, Case{"\t", ""}, Case{"é", "é"}, Case{"a\x7f", ""},
                       Case{"\xc2\x85", ""}, Case{"x", "x"}}) {
    InputState input;
    input.key(Key::character("k"), true, false, c.text);
    EXPECT_EQ(input.typed_text, c.typed) << c.text;
  }
}

// A repeat appends its text again but adds the key only to repeated_keys; held and pressed keys
// still list it once.
TEST(InputState, RepeatAddsTextOnlyToRepeated) {
  InputState input;
  input.key(Key::character("a"), true, false, "a");
  input.key(Key::character("a"), true, true, "a");
  EXPECT_EQ(input.typed_text, "aa");
  EXPECT_EQ(input.held_keys.size(), 1u);
  EXPECT_EQ(input.pressed_keys.size(), 1u);
  EXPECT_EQ(input.repeated_keys.size(), 1u);
}

TEST(InputState, PressesKeepTheModifiersHeldWhenTheyWentDown) {
  InputState input;
  input.modifiers.shift = 1;
  input.key(Key::named_key("Tab"), true, false, std::nullopt);
  input.modifiers.shift = 0;  // Shift released before the frame is read
  input.key(Key::named_key("Tab"), false, false, std::nullopt);
  input.key(Key::named_key("Enter"), true, false, std::nullopt);
  input.key(Key::named_key("Enter"), true, true, std::nullopt);  // repeats record nothing
  // Only the two non-repeat presses, Tab and the first Enter, record modifiers, and each entry
  // keeps the shift state of its own press.
  ASSERT_EQ(input.pressed_modifiers.size(), 2u);
  EXPECT_EQ(input.modifiers_at_press(0).shift, 1);
  EXPECT_EQ(input.modifiers_at_press(1).shift, 0);
  input.clear_frame();
  EXPECT_TRUE(input.pressed_modifiers.empty());
}

TEST(InputState, ReleaseMatchesKeyWithFoldedCase) {
  InputState input;
  input.key(Key::character("a"), true, false, "a");
  input.key(Key::named_key("Shift"), true, false, std::nullopt);
  input.key(Key::character("A"), false, false, std::nullopt);
  ASSERT_EQ(input.held_keys.size(), 1u);
  EXPECT_EQ(input.held_keys[0].name(), "Shift");
  EXPECT_TRUE(Key::same_key(Key::named_key("Enter"), Key::named_key("enter")));
  EXPECT_FALSE(Key::same_key(Key::character("a"), Key::character("ab")));
  // A dead key has no name and compares by its dead character, so one with no character set
  // differs from one holding '^'.
  Key dead{.kind = Key::Kind::Dead, .dead = U'^'};
  EXPECT_FALSE(dead.name().has_value());
  EXPECT_TRUE(Key::same_key(dead, dead));
  EXPECT_FALSE(Key::same_key(dead, Key{.kind = Key::Kind::Dead}));
}

TEST(InputState, SecondFingerOnlyChangesTouchList) {
  InputState input;
  input.touch_event(1, TouchPhase::Started, 10, 10, 0.0);
  input.touch_event(2, TouchPhase::Started, 50, 50, 0.1);
  input.touch_event(2, TouchPhase::Moved, 60, 60, 0.2);
  EXPECT_EQ(input.position[0], 10.0f);
  EXPECT_EQ(input.touches.size(), 2u);
  // Only the first finger moves position and can click. Lifting it 2.8 px from its start clicks,
  // clears inside and primary_touch, and leaves finger 2 alone in touches.
  input.touch_event(1, TouchPhase::Ended, 12, 12, 0.3);
  EXPECT_EQ(input.click, 1);
  EXPECT_EQ(input.inside, 0);
  EXPECT_FALSE(input.primary_touch.has_value());
  ASSERT_EQ(input.touches.size(), 1u);
  EXPECT_EQ(input.touches[0].id, 2u);
}

TEST(InputState, ClearKeepsPersistentFields) {
  InputState input;
  input.pointer_moved(30, 40, 0.0);
  input.button(PointerButton::Secondary, true, 0.0);
  input.key(Key::character("q"), true, false, "q");
  input.wheel_lines(0, 1);
  // The Secondary press stays in buttons as 2, while events, wheel delta and user_activated are
  // reset.
  input.clear_frame();
  EXPECT_EQ(input.position[0], 30.0f);
  EXPECT_EQ(input.buttons, 2);
  EXPECT_EQ(input.held_keys.size(), 1u);
  EXPECT_EQ(input.focused, 1);
  EXPECT_TRUE(input.pointer_events.empty());
  EXPECT_EQ(input.wheel_delta[1], 0.0f);
  EXPECT_EQ(input.user_activated, 0);
}

TEST(InputState, PointerValuesDivideByAtLeastOne) {
  InputState input;
  input.pointer_moved(0, 0, 0.0);
  // In an 800 by 600 frame, (0, 0) maps to NDC (-1, 1) and (800, 600) to (1, -1), so y is flipped;
  // pointer_delta is the move since the previous update.
  input.update_pointer(800, 600);
  EXPECT_EQ(input.pointer_ndc[0], -1.0f);
  EXPECT_EQ(input.pointer_ndc[1], 1.0f);
  EXPECT_EQ(input.pointer_delta[0], 0.0f);
  input.pointer_moved(800, 600, 0.1);
  input.update_pointer(800, 600);
  EXPECT_EQ(input.pointer_ndc[0], 1.0f);
  EXPECT_EQ(input.pointer_ndc[1], -1.0f);
  EXPECT_EQ(input.pointer_delta[0], 800.0f);
  // A zero size divides by 1, so normalised_pointer keeps the raw 800 instead of becoming
  // infinite.
  input.update_pointer(0, 0);
  EXPECT_EQ(input.normalised_pointer[0], 800.0f);
}

}  // namespace
}  // namespace tessarin
