#include "classes/tower_motion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "classes/view.hpp"

namespace portfolio {
namespace {

using tessarin::Key;
using tessarin::PointerButton;
using tessarin::PointerEvent;
using tessarin::PointerKind;

constexpr float W = 800.0f, H = 600.0f;

// The overlay covers y < 50; the pick returns `under`.
struct FakeWorld final : TowerWorld {
  std::optional<PickCandidate> under;
  bool row_text = false;
  bool on_overlay(float, float y) const override { return y < 50.0f; }
  bool on_row_text(float, float) const override { return row_text; }
  std::optional<PickCandidate> pick(const TowerControl&) const override { return under; }
};

PointerEvent event(PointerKind kind, float x, float y, double t = 0.0, std::uint8_t touch = 0) {
  return {.time = t, .x = x, .y = y, .kind = kind, .button = PointerButton::Primary, .touch = touch};
}

TEST(TowerMotion, ClicksActivateOnlyTheSameHoveredBox) {
  struct Case {
    const char* name;
    float release_x;  // the press is at 400
    std::optional<std::uint64_t> hovered_at_press, hovered_at_release;
    std::optional<std::uint64_t> activated;
  };
  const std::vector<Case> cases = {
      {"same box", 400.0f, 3, 3, 3},
      {"drag of 6 points", 406.0f, 3, 3, {}},
      {"drag of 5 points", 405.0f, 3, 3, 3},
      {"other box at release", 400.0f, 3, 4, {}},
      {"nothing at the press", 400.0f, {}, 3, {}},
  };
  for (const Case& c : cases) {
    TowerControl t;
    FakeWorld world;
    if (c.hovered_at_press) t.hover_pick = PickCandidate{*c.hovered_at_press, 0.0};
    const PointerEvent down = event(PointerKind::Down, 400.0f, 300.0f);
    EXPECT_EQ(handle_pointer_events(t, {&down, 1}, W, H, world), std::nullopt);
    EXPECT_EQ(t.dragging, 1);
    t.hover_pick = c.hovered_at_release ? std::optional<PickCandidate>({*c.hovered_at_release, 0.0}) : std::nullopt;
    const PointerEvent rest[] = {event(PointerKind::Move, c.release_x, 300.0f, 0.1),
                                 event(PointerKind::Up, c.release_x, 300.0f, 0.1)};
    EXPECT_EQ(handle_pointer_events(t, rest, W, H, world), c.activated) << c.name;
    EXPECT_EQ(t.dragging, 0);
    EXPECT_EQ(t.drag_distance, 0.0f);
  }
}

TEST(TowerMotion, TouchTapsHoverThenOpen) {
  TowerControl t;
  FakeWorld world;
  world.under = PickCandidate{5, 0.0};
  const PointerEvent tap[] = {event(PointerKind::Down, 400.0f, 300.0f, 0.0, 1), event(PointerKind::Up, 400.0f, 300.0f, 0.1, 1)};
  EXPECT_EQ(handle_pointer_events(t, tap, W, H, world), std::nullopt);
  ASSERT_TRUE(t.hover_pick);
  EXPECT_EQ(t.hover_pick->box_index, 5u);
  // The hover stays on touch: the hover rule leaves it alone.
  update_hover_pick(t, world);
  for (int i = 0; i < 20; ++i) integrate_motion(t, 0.1f, 0.85f, 4.0);
  EXPECT_NEAR(t.hover_amount, 0.18f, 0.01f);  // the tower slows towards 18 %
  EXPECT_EQ(handle_pointer_events(t, tap, W, H, world), 5u);
  // A tap on empty space clears the hover.
  world.under.reset();
  EXPECT_EQ(handle_pointer_events(t, tap, W, H, world), std::nullopt);
  EXPECT_FALSE(t.hover_pick);
}

TEST(TowerMotion, ACancelEndsTheDragWithoutAClick) {
  TowerControl t;
  FakeWorld world;
  t.hover_pick = PickCandidate{3, 0.0};
  const PointerEvent events[] = {event(PointerKind::Down, 400.0f, 300.0f, 0.0),
                                 event(PointerKind::Cancel, 400.0f, 300.0f, 0.1),
                                 event(PointerKind::Up, 400.0f, 300.0f, 0.1)};
  EXPECT_EQ(handle_pointer_events(t, events, W, H, world), std::nullopt);
  EXPECT_EQ(t.dragging, 0);
  EXPECT_FALSE(t.last_move_time);
  EXPECT_FLOAT_EQ(t.impulse, -0.85f);  // no fling: the idle spin takes over at once
}

// A second press without a release (a lost release) moves the tower as a move would, from the
// last position; a drag of 6 points or more that way no longer clicks.
TEST(TowerMotion, ASecondPressWithoutAReleaseCountsAsAMove) {
  TowerControl t;
  FakeWorld world;
  t.hover_pick = PickCandidate{3, 0.0};
  t.velocity = 0.5f;
  const PointerEvent first = event(PointerKind::Down, 200.0f, 300.0f, 0.0);
  handle_pointer_events(t, {&first, 1}, W, H, world);
  const PointerEvent second = event(PointerKind::Down, 400.0f, 360.0f, 0.5);
  handle_pointer_events(t, {&second, 1}, W, H, world);
  EXPECT_EQ(t.dragging, 1);
  EXPECT_NEAR(t.drag_distance, std::sqrt(200.0f * 200.0f + 60.0f * 60.0f), 1e-3f);
  EXPECT_NEAR(t.yaw, 0.25f * 3.7699115f, 1e-5f);
  EXPECT_NEAR(t.height_target, 0.1f * 2.2f, 1e-5f);
  EXPECT_EQ(t.last_move_time, 0.5);
  EXPECT_FLOAT_EQ(t.fling, 0.5f);  // the fling restarts from the current speed
  EXPECT_EQ(t.last_pointer.x, 400.0f);
  const PointerEvent up = event(PointerKind::Up, 400.0f, 360.0f, 0.6);
  EXPECT_EQ(handle_pointer_events(t, {&up, 1}, W, H, world), std::nullopt);
}

TEST(TowerMotion, PressesOnTheOverlayOrRowTextNeverDrag) {
  TowerControl t;
  FakeWorld world;
  const PointerEvent on_overlay = event(PointerKind::Down, 400.0f, 20.0f);
  handle_pointer_events(t, {&on_overlay, 1}, W, H, world);
  EXPECT_EQ(t.dragging, 0);
  world.row_text = true;
  const PointerEvent on_text = event(PointerKind::Down, 400.0f, 300.0f);
  handle_pointer_events(t, {&on_text, 1}, W, H, world);
  EXPECT_EQ(t.dragging, 0);
  // Other buttons are ignored.
  world.row_text = false;
  PointerEvent secondary = on_text;
  secondary.button = PointerButton::Secondary;
  handle_pointer_events(t, {&secondary, 1}, W, H, world);
  EXPECT_EQ(t.dragging, 0);
}

TEST(TowerMotion, ADragTurnsAndLiftsAndTheReleaseFlings) {
  TowerControl t;
  FakeWorld world;
  const PointerEvent drag[] = {event(PointerKind::Down, 200.0f, 300.0f, 0.0),
                               event(PointerKind::Move, 400.0f, 360.0f, 0.1)};
  handle_pointer_events(t, drag, W, H, world);
  EXPECT_NEAR(t.yaw, 0.25f * drag_yaw_per_width, 1e-5f);
  EXPECT_NEAR(t.height_target, 0.1f * 2.2f, 1e-5f);
  // The first move's interval is 0 (no move before it): the speed estimate uses 8 ms.
  const float fling = 0.35f * (0.25f * drag_yaw_per_width / 0.008f);
  EXPECT_NEAR(t.fling, fling, 1e-3f);
  // While dragging the yaw follows the pointer only; the fling decays with rate 6.
  const float yaw = t.yaw;
  integrate_motion(t, 0.1f, 0.85f, 4.0);
  EXPECT_EQ(t.yaw, yaw);
  const float decayed = fling * std::exp(-0.6f);
  EXPECT_NEAR(t.velocity, decayed, 1e-3f);
  const PointerEvent up = event(PointerKind::Up, 400.0f, 360.0f, 0.2);
  handle_pointer_events(t, {&up, 1}, W, H, world);
  EXPECT_NEAR(t.impulse, decayed - 0.85f, 1e-3f);
  EXPECT_FALSE(t.last_move_time);  // the next drag's first move starts its own interval
  // Free again: the spin is the idle rate plus the decaying impulse.
  integrate_motion(t, 0.1f, 0.85f, 4.0);
  EXPECT_NEAR(t.velocity, 0.85f + (decayed - 0.85f) * std::exp(-0.11f), 1e-3f);
}

TEST(TowerMotion, IdleSpinWithAndWithoutReducedMotion) {
  for (const float factor : {1.0f, 0.35f}) {
    TowerControl t;
    t.motion_factor = factor;
    integrate_motion(t, 0.05f, 0.85f, 4.0);
    EXPECT_FLOAT_EQ(t.velocity, factor * 0.85f);
    EXPECT_FLOAT_EQ(t.yaw, factor * 0.85f * 0.05f);
  }
  TowerControl t;
  integrate_motion(t, 0.0f, 0.85f, 4.0);
  EXPECT_EQ(t.yaw, 0.0f);
}

TEST(TowerMotion, ArrowKeysAndWheelWithoutASelection) {
  struct Case {
    std::vector<Key> keys;
    float impulse, height;
  };
  const std::vector<Case> cases = {
      {{Key::named_key("ArrowLeft")}, -1.2f, 0.0f},
      {{Key::named_key("ArrowRight")}, 1.2f, 0.0f},
      {{Key::named_key("ArrowLeft"), Key::named_key("ArrowRight")}, -1.2f, 0.0f},
      {{Key::named_key("ArrowUp")}, 0.0f, 0.4f},
      {{Key::named_key("ArrowDown"), Key::named_key("ArrowUp")}, 0.0f, 0.4f},
      {{Key::named_key("ArrowDown")}, 0.0f, -0.4f},
  };
  for (const Case& c : cases) {
    TowerControl t;
    apply_arrow_keys(t, c.keys);
    EXPECT_FLOAT_EQ(t.impulse, c.impulse);
    EXPECT_FLOAT_EQ(t.height_target, c.height);
  }
  TowerControl t;
  apply_wheel(t, -100.0f);  // one line up
  EXPECT_FLOAT_EQ(t.height_target, 0.124f);
}

// One box per project on a circle of radius 1 around the axis, box k at angle k x 60 degrees
// from +z, heights 0.1 k.
std::vector<PileBox> ring_of_boxes() {
  std::vector<PileBox> boxes(6);
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const double a = static_cast<double>(k) * std::numbers::pi / 3.0;
    boxes[k].box.centre = {std::sin(a), 0.1 * static_cast<double>(k), std::cos(a)};
    boxes[k].height = 0.1 * static_cast<double>(k);
    boxes[k].project_index = (k + 2) % boxes.size();
  }
  return boxes;
}

TEST(TowerMotion, FocusTurnsTheShortWayToTheNearestCopy) {
  const std::vector<PileBox> boxes = ring_of_boxes();
  struct Case {
    float yaw;
    float height;
    std::uint64_t project;
  };
  for (const Case& c : {Case{0.0f, 0.0f, 2}, Case{0.0f, 9.3f, 5}, Case{100.0f, -7.7f, 1}, Case{-3.0f, 2.05f, 4}}) {
    TowerControl t;
    t.yaw = c.yaw;
    t.height = c.height;
    focus_selection(t, c.project, std::nullopt, boxes, 4.0);
    ASSERT_TRUE(t.focus);
    const PileBox& box = boxes[t.focus->box_index];
    EXPECT_EQ(box.project_index, c.project);
    const float d = t.target_yaw - c.yaw;
    EXPECT_LE(std::abs(d), std::numbers::pi_v<float> + 1e-4f);
    // Turned by the target yaw, the box faces the camera (+z).
    const float a = std::atan2(static_cast<float>(box.box.centre.x), static_cast<float>(box.box.centre.z));
    const float facing = std::remainder(a + t.target_yaw, 2.0f * std::numbers::pi_v<float>);
    EXPECT_NEAR(facing, 0.0f, 1e-3f);
    EXPECT_NEAR(t.height_target, static_cast<float>(t.focus->copy_offset + box.height), 1e-5f);
    EXPECT_LE(std::abs(c.height - t.height_target), 2.0f + 1e-4f);
    EXPECT_DOUBLE_EQ(std::fmod(t.focus->copy_offset, 4.0), 0.0);
  }
  // The same selection again keeps the focus; a selection that went drops it; an unknown
  // project leaves it.
  TowerControl t;
  focus_selection(t, 2, std::nullopt, boxes, 4.0);
  t.target_yaw = 7.0f;
  focus_selection(t, 2, 2, boxes, 4.0);
  EXPECT_EQ(t.target_yaw, 7.0f);
  focus_selection(t, 99, 2, boxes, 4.0);
  EXPECT_TRUE(t.focus);
  focus_selection(t, std::nullopt, 2, boxes, 4.0);
  EXPECT_FALSE(t.focus);
}

TEST(TowerMotion, FocusedMotionEasesTheYawAndTheWrapKeepsTheHeightNearZero) {
  TowerControl t;
  t.focus = PickCandidate{0, 8.0};
  t.target_yaw = 1.0f;
  t.impulse = 3.0f;
  integrate_motion(t, 0.1f, 0.85f, 4.0);
  const float step = 1.0f - std::exp(-0.4f);
  EXPECT_NEAR(t.yaw, step, 1e-6f);
  EXPECT_NEAR(t.velocity, step / 0.1f, 1e-4f);
  EXPECT_EQ(t.impulse, 0.0f);
  // 2.5 above zero with a period of 4 wraps down by 4 (the focus moves with it).
  t.height = 2.5f;
  t.height_target = 2.5f;
  EXPECT_FLOAT_EQ(integrate_motion(t, 0.1f, 0.85f, 4.0), 4.0f);
  EXPECT_FLOAT_EQ(t.height, -1.5f);
  EXPECT_DOUBLE_EQ(t.focus->copy_offset, 4.0);
}

// Rates worked out by hand: 1 - exp(-3 x 0.1) = 0.259182, 1 - 0.82 (1 - exp(-4 x 0.1)) = 0.729662.
TEST(TowerMotion, HeightAndHoverEaseAtTheirRatesOnTheClampedFrame) {
  for (const float dt : {0.1f, 0.5f}) {
    TowerControl t;
    t.height_target = 1.0f;
    t.hover_pick = PickCandidate{1, 0.0};
    integrate_motion(t, dt, 0.85f, 100.0);
    EXPECT_NEAR(t.height, 0.259182f, 1e-5f) << dt;
    EXPECT_NEAR(t.hover_amount, 0.729662f, 1e-5f) << dt;
    EXPECT_FLOAT_EQ(t.motion_clock, 0.1f) << dt;
    EXPECT_NEAR(t.velocity, 0.729662f * 0.85f, 1e-5f) << dt;  // the slowed spin of this frame
  }
}

TEST(TowerMotion, ThePeriodWrapMovesTheFocusAndTheHoverPickWithTheHeight) {
  struct Case {
    float height;
    float shift;
  };
  // Period 4: beyond half a period the height moves by whole periods, up to it nothing moves.
  for (const Case c : {Case{2.5f, 4.0f}, Case{-2.5f, -4.0f}, Case{1.9f, 0.0f}, Case{6.5f, 8.0f}}) {
    TowerControl t;
    t.height = c.height;
    t.height_target = c.height + 0.5f;
    t.touch = 1;  // on touch the hover pick is kept from the tap, not picked again
    t.hover_pick = PickCandidate{5, 0.0};
    EXPECT_FLOAT_EQ(integrate_motion(t, 0.0f, 0.85f, 4.0), c.shift) << c.height;
    EXPECT_FLOAT_EQ(t.height, c.height - c.shift);
    EXPECT_FLOAT_EQ(t.height_target, c.height + 0.5f - c.shift);
    ASSERT_TRUE(t.hover_pick);
    EXPECT_DOUBLE_EQ(t.hover_pick->copy_offset, -c.shift) << c.height;
    FakeWorld world;
    update_hover_pick(t, world);
    EXPECT_DOUBLE_EQ(t.hover_pick->copy_offset, -c.shift);
  }
}

TEST(TowerMotion, HoverPickRule) {
  FakeWorld world;
  world.under = PickCandidate{2, 4.0};
  TowerControl t;
  t.inside = 1;
  update_hover_pick(t, world);
  ASSERT_TRUE(t.hover_pick);
  t.drag_distance = 6.0f;
  update_hover_pick(t, world);
  EXPECT_FALSE(t.hover_pick);
  t.drag_distance = 0.0f;
  t.inside = 0;
  update_hover_pick(t, world);
  EXPECT_FALSE(t.hover_pick);
  t.focus = PickCandidate{1, 0.0};
  t.hover_pick = t.focus;
  t.inside = 1;
  update_hover_pick(t, world);
  EXPECT_EQ(t.hover_pick->box_index, 1u);
}

TEST(TowerMotion, PointerLeavesAndZeroSizes) {
  TowerControl t;
  FakeWorld world;
  const PointerEvent events[] = {event(PointerKind::Move, 0.0f, 0.0f), event(PointerKind::Leave, 0.0f, 0.0f)};
  handle_pointer_events(t, {events, 1}, 0.0f, 0.0f, world);
  EXPECT_TRUE(std::isfinite(t.pointer_ndc.x));
  EXPECT_FLOAT_EQ(t.pointer_ndc.x, -1.0f);
  EXPECT_FLOAT_EQ(t.pointer_ndc.y, 1.0f);
  handle_pointer_events(t, events, W, H, world);
  EXPECT_EQ(t.inside, 0);
  EXPECT_EQ(t.pointer_ndc.x, 0.0f);
}

TEST(PickCandidates, EveryBoxOfEveryCopyWithItsOffset) {
  VisibleCopies copies;
  copies.copies[0] = {.start = 3, .end = 5, .copy = -1};
  copies.copies[1] = {.start = 0, .end = 2, .copy = 0};
  copies.count = 2;
  std::vector<PickCandidate> candidates{{9, 9.0}};
  collect_pick_candidates(copies, 2.5, candidates);
  const std::vector<PickCandidate> expected = {{3, -2.5}, {4, -2.5}, {0, 0.0}, {1, 0.0}};
  EXPECT_EQ(candidates, expected);
  collect_pick_candidates(VisibleCopies{}, 2.5, candidates);
  EXPECT_TRUE(candidates.empty());
}

}  // namespace
}  // namespace portfolio
