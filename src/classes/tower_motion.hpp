// The tower's motion under the user's hands: the pointer state machine (press, drag, fling,
// release, touch taps), the wheel, the arrow-key impulses, the turn to a selected project's
// cassette (shortest way round, nearest repetition of the pile), the frame's motion integration
// and the hover-pick rule.
//
// Plain values and pure steps, main thread. What the steps need of the rest of the app (the
// overlay's regions, the list's row text, the pick under the pointer) comes through `TowerWorld`.
// Nothing fails; sizes are divided by max(size, 1) and nothing allocates.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "classes/tower.hpp"
#include "input.hpp"
#include "utils/math.hpp"
#include "utils/pile.hpp"

namespace portfolio {

struct TowerControl {
  std::optional<double> last_move_time;       // time of the last move while dragging
  std::optional<std::uint64_t> press_pick;    // the hovered box when the drag started
  Vec2 pointer_smoothed;                      // the camera's smoothed pointer (device coordinates)
  Vec2 pointer_ndc;                           // the pointer in device coordinates, 0 once it left
  Vec2 last_pointer;                          // points
  std::optional<PickCandidate> focus;         // the cassette the tower turns to present
  std::optional<PickCandidate> hover_pick;    // the cassette under the pointer (or the focused one)
  float height = 0.0f;                        // scene units
  float height_target = 0.0f;
  float fling = 0.0f;                         // rad/s, the drag's speed estimate
  float motion_clock = 0.0f;                  // seconds, the sum of the clamped frame times
  float target_yaw = 0.0f;                    // rad, while focused
  float hover_amount = 1.0f;                  // 1 free spin, 0.18 under a hovered cassette
  float motion_factor = 1.0f;                 // 0.35 under reduced motion
  float drag_distance = 0.0f;                 // points along the drag
  float yaw = 0.0f;                           // rad
  float impulse = 0.0f;                       // rad/s, decaying spin from keys and flings
  float velocity = 0.0f;                      // rad/s, this frame's yaw speed
  std::uint8_t dragging = 0;
  std::uint8_t inside = 0;
  std::uint8_t touch = 0;
};

inline constexpr float drag_yaw_per_width = 3.7699115f;
inline constexpr float drag_height_per_height = 2.2f;
inline constexpr float click_distance = 6.0f;

// What the pointer steps ask of the rest of the app.
class TowerWorld {
 public:
  virtual ~TowerWorld() = default;
  // An enabled overlay region of the previous frame lies under the point.
  virtual bool on_overlay(float x, float y) const = 0;
  // The project list has a selection and the point is on a row's text.
  virtual bool on_row_text(float x, float y) const = 0;
  // The cassette under the control's current pointer.
  virtual std::optional<PickCandidate> pick(const TowerControl& control) const = 0;
};

// The frame's pointer events in order; returns the box activated by a click (the last one wins).
std::optional<std::uint64_t> handle_pointer_events(TowerControl& control,
                                                   std::span<const tessarin::PointerEvent> events,
                                                   float width, float height, const TowerWorld& world);

// The wheel's vertical delta of the frame (pixels; a line counts -100) lifts the tower.
void apply_wheel(TowerControl& control, float wheel_dy);

// With a selected project: a new selection (or no focus yet) turns the tower to the first box of
// that project by the shortest way and slides to its nearest repetition. Without one: a selection
// that went drops the focus.
void focus_selection(TowerControl& control, std::optional<std::uint64_t> selection,
                     std::optional<std::uint64_t> previous_selection, std::span<const PileBox> boxes,
                     double period);

// Arrow keys without a selection: left/right add a spin impulse, up/down move the height target.
void apply_arrow_keys(TowerControl& control, std::span<const tessarin::Key> pressed_keys);

// One frame of motion (dt' = min(dt, 0.1)); returns the height shift of the period wrap (0 when
// none), by which the renderer's previous view-projection is to be translated.
float integrate_motion(TowerControl& control, float dt, float idle_spin, double period);

// The hover pick after the pick candidates are rebuilt: kept while focused or on touch,
// otherwise the pick under the mouse while it is inside and not dragging far.
void update_hover_pick(TowerControl& control, const TowerWorld& world);

// The pointer in device coordinates for a point of a width x height window.
Vec2 pointer_to_ndc(float x, float y, float width, float height);

}  // namespace portfolio
