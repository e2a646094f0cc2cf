/*
 * Turns the frame's pointer events, wheel delta, arrow keys and project selection into changes of
 * a TowerControl, then integrates that state once per frame into the tower's yaw and height.
 * Pointer events go through drag_to and end_drag, which move the yaw and height target directly
 * and keep a smoothed fling speed that becomes a decaying impulse on release. focus_selection sets
 * a target yaw and height that integrate_motion eases towards, overriding spin and impulse while a
 * focus exists. integrate_motion also wraps the height by whole periods and shifts every stored
 * copy offset with it; update_hover_pick runs after the pick candidates are rebuilt.
 */
#include "classes/tower_motion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "classes/sound_controls.hpp"

namespace portfolio {

using tessarin::PointerButton;
using tessarin::PointerEvent;
using tessarin::PointerKind;

namespace {

constexpr float fling_smoothing = 0.35f;
constexpr float minimum_fling_interval = 0.008f;
constexpr float wheel_step = 0.062f * 2.0f;
constexpr float key_impulse = 1.2f;
constexpr float key_height_step = 0.4f;
constexpr float hover_slow_down = 0.18f;
constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

// Sizes below 1 count as 1, so a zero-width window divides by 1 instead of 0.
float positive(float size) { return std::max(size, 1.0f); }

// A drag step from the last pointer position to the event's: distance, yaw, height, fling.
void drag_to(TowerControl& c, const PointerEvent& e, float width, float height) {
  const float dx = e.x - c.last_pointer.x;
  const float dy = e.y - c.last_pointer.y;
  c.drag_distance += std::sqrt(dx * dx + dy * dy);
  const float turn = dx / positive(width) * drag_yaw_per_width;
  c.yaw += turn;
  c.height_target += dy / positive(height) * drag_height_per_height;
  // Without a previous move time the interval is 0, which the clamp below raises to 8 ms.
  const double since = c.last_move_time.value_or(e.time);
  const float interval = static_cast<float>(e.time - since);
  // Exponential smoothing of the instantaneous yaw speed: from fling 0, a turn of 0.02 rad over
  // 0.016 s gives 1.25 rad/s, and fling becomes 0.4375.
  c.fling += (turn / std::max(interval, minimum_fling_interval) - c.fling) * fling_smoothing;
  if (!std::isfinite(c.fling)) c.fling = 0.0f;
  c.last_pointer = {e.x, e.y};
  c.last_move_time = e.time;
}

void end_drag(TowerControl& c) {
  c.drag_distance = 0.0f;
  c.dragging = 0;
  // Worked case: fling 2 with motion_factor 1 leaves impulse 1.15, which then decays in
  // integrate_motion.
  c.impulse = c.fling - c.motion_factor * 0.85f;
  c.last_move_time.reset();
}

}  // namespace

// Points map to [-1, 1] with y flipped: in an 800-wide window x 200 gives -0.5, and y 0 gives +1.
Vec2 pointer_to_ndc(float x, float y, float width, float height) {
  return {x / positive(width) * 2.0f - 1.0f, -(y / positive(height) * 2.0f - 1.0f)};
}

std::optional<std::uint64_t> handle_pointer_events(TowerControl& c, std::span<const PointerEvent> events,
                                                   float width, float height, const TowerWorld& world) {
  std::optional<std::uint64_t> activated;
  for (const PointerEvent& e : events) {
    switch (e.kind) {
      case PointerKind::Cancel:
        if (c.dragging != 0) end_drag(c);
        break;
      case PointerKind::Down: {
        if (e.button != PointerButton::Primary) break;
        // Presses taken by the overlay or the list start no drag, so the matching Up finds
        // dragging 0 and is ignored.
        if (world.on_overlay(e.x, e.y)) break;   // the overlay's press
        if (world.on_row_text(e.x, e.y)) break;  // the list's press
        c.touch = e.touch;
        c.drag_distance = 0.0f;
        // The box hovered at press time; a mouse click activates only if the same box is still
        // hovered at release.
        c.press_pick = c.hover_pick ? std::optional<std::uint64_t>(c.hover_pick->box_index) : std::nullopt;
        c.inside = 1;
        c.pointer_ndc = pointer_to_ndc(e.x, e.y, width, height);
        if (c.dragging != 0) {
          // A second press without a release: the way from the last position counts as a move.
          const float dx = e.x - c.last_pointer.x, dy = e.y - c.last_pointer.y;
          // Assigned, not added: a jump larger than click_distance turns this press into a drag
          // rather than a click.
          c.drag_distance = std::sqrt(dx * dx + dy * dy);
          c.yaw += dx / positive(width) * drag_yaw_per_width;
          c.height_target += dy / positive(height) * drag_height_per_height;
          c.last_move_time = e.time;
        }
        c.dragging = 1;
        // Seeds the speed estimate with the tower's current yaw speed; it then decays in
        // integrate_motion for as long as the drag makes no moves.
        c.fling = c.velocity;
        c.last_pointer = {e.x, e.y};
        break;
      }
      case PointerKind::Leave:
        c.inside = 0;
        c.pointer_ndc = {};
        break;
      case PointerKind::Move:
        c.inside = 1;
        c.touch = e.touch;
        c.pointer_ndc = pointer_to_ndc(e.x, e.y, width, height);
        if (c.dragging != 0) drag_to(c, e, width, height);
        break;
      case PointerKind::Up:
        if (e.button != PointerButton::Primary || c.dragging == 0) break;
        // Only a release within 6 points of travel counts as a click; every release ends the drag.
        if (c.drag_distance < click_distance) {
          if (c.touch != 0) {
            const std::optional<PickCandidate> now = world.pick(c);
            // A touch tap activates only when it lands on the box already hovered by an earlier
            // tap.
            if (now && c.hover_pick && now->box_index == c.hover_pick->box_index) {
              activated = now->box_index;
            } else {
              c.hover_pick = now;  // a first tap hovers; a tap on empty space clears the hover
            }
          } else if (c.hover_pick && c.press_pick && c.hover_pick->box_index == *c.press_pick) {
            activated = *c.press_pick;
          }
        }
        end_drag(c);
        break;
    }
  }
  return activated;
}

void apply_wheel(TowerControl& c, float wheel_dy) {
  // A delta of -100 raises the height target by 0.124.
  if (std::isfinite(wheel_dy)) c.height_target += wheel_dy / -100.0f * wheel_step;
}

void focus_selection(TowerControl& c, std::optional<std::uint64_t> selection,
                     std::optional<std::uint64_t> previous_selection, std::span<const PileBox> boxes,
                     double period) {
  if (!selection) {
    // With no selection now or before, the focus is left as it is.
    if (previous_selection) c.focus.reset();
    return;
  }
  // An unchanged selection that is already focused changes nothing; a project with no box leaves
  // the control unchanged below.
  if (previous_selection && *previous_selection == *selection && c.focus) return;
  const auto box = std::find_if(boxes.begin(), boxes.end(),
                                [&](const PileBox& b) { return b.project_index == *selection; });
  if (box == boxes.end()) return;
  const double p = period > 0.0 ? period : 1.0;
  // Picks the pile repetition nearest the current height: height 10, box height 1 and period 4
  // give round(2.25) = 2, offset 8 and target 9.
  const double repeat = std::round((static_cast<double>(c.height) - box->height) / p);
  const double offset = repeat * p;
  c.height_target = static_cast<float>(offset + box->height);
  const float around = std::atan2(static_cast<float>(box->box.centre.x), static_cast<float>(box->box.centre.z));
  float d = std::fmod(-around - c.yaw, two_pi);
  // Wraps the difference into [-pi, pi) for the shortest turn: a raw 3.5 pi becomes 1.5 pi, then
  // 4.5 pi, 0.5 pi and finally -0.5 pi.
  d = std::fmod(d + 3.0f * std::numbers::pi_v<float>, two_pi) - std::numbers::pi_v<float>;
  c.target_yaw = c.yaw + d;
  // box_index is the box's position in `boxes`, not the project index.
  c.focus = PickCandidate{static_cast<std::uint64_t>(box - boxes.begin()), offset};
}

void apply_arrow_keys(TowerControl& c, std::span<const tessarin::Key> keys) {
  const bool left = any_key_named(keys, "ArrowLeft");
  // With both keys of a pair down, left and up win.
  if (left || any_key_named(keys, "ArrowRight")) c.impulse += left ? -key_impulse : key_impulse;
  const bool up = any_key_named(keys, "ArrowUp");
  if (up || any_key_named(keys, "ArrowDown")) c.height_target += up ? key_height_step : -key_height_step;
}

float integrate_motion(TowerControl& c, float dt, float idle_spin, double period) {
  // Negative and NaN frame times step by 0, long frames by at most 0.1 s.
  const float step_dt = dt > 0.0f ? std::min(dt, 0.1f) : 0.0f;
  c.motion_clock += step_dt;
  c.impulse *= std::exp(-1.1f * step_dt);
  // Decays the drag's speed estimate between moves, so holding the pointer still before release
  // leaves little fling.
  if (c.dragging != 0) c.fling *= std::exp(-6.0f * step_dt);
  const float hover_target = c.hover_pick ? hover_slow_down : 1.0f;
  c.hover_amount += (hover_target - c.hover_amount) * (1.0f - std::exp(-4.0f * step_dt));
  if (c.focus) {
    const float step = (c.target_yaw - c.yaw) * (1.0f - std::exp(-4.0f * step_dt));
    c.yaw += step;
    // The eased step becomes the reported speed, which a press copies into fling; key impulses are
    // discarded while focused.
    c.velocity = step_dt > 0.0f ? step / step_dt : 0.0f;
    c.impulse = 0.0f;
  } else {
    const float v = c.hover_amount * idle_spin * c.motion_factor + c.impulse;
    if (c.dragging == 0) {
      c.velocity = v;
      c.yaw += v * step_dt;
    } else {
      // While dragging, yaw moves only through drag_to; the frame just reports the fling.
      c.velocity = c.fling;
    }
  }
  // Whole turns are dropped (from the target too) so the angle keeps its precision.
  if (std::abs(c.yaw) > 64.0f * two_pi) {
    const float turns = two_pi * std::trunc(c.yaw / two_pi);
    c.yaw -= turns;
    c.target_yaw -= turns;
  }
  float shift = 0.0f;
  const auto p = static_cast<float>(period);
  // Keeps the height within half a period of 0 by whole-period shifts: period 4 and height 2.5
  // give shift 4 and height -1.5, with the target and copy offsets lowered by 4, so the view is
  // unchanged.
  if (p > 0.0f && std::abs(c.height) > p / 2.0f) {
    shift = p * std::round(c.height / p);
    c.height_target -= shift;
    if (c.focus) c.focus->copy_offset -= shift;
    // On touch the hover pick is not picked again each frame: it moves with its copy.
    if (c.hover_pick) c.hover_pick->copy_offset -= shift;
    c.height -= shift;
  }
  // Eases at rate 3 per second; dt 0 leaves the height in place.
  c.height += (c.height_target - c.height) * (1.0f - std::exp(-3.0f * step_dt));
  return shift;
}

void update_hover_pick(TowerControl& c, const TowerWorld& world) {
  if (c.focus || c.touch != 0) return;
  // A pointer outside the window or a drag past click_distance clears the hover.
  c.hover_pick = (c.inside != 0 && c.drag_distance < click_distance) ? world.pick(c) : std::nullopt;
}

}  // namespace portfolio
