// The overlay record and its frame cycle: hit regions, activation, focus, hover, states, boxes.
#include "overlay/overlay.hpp"

#include <algorithm>
#include <cmath>

#include "desktop.hpp"

namespace tessarin {
namespace {

// The underline tween uses the first curve and the fade tween the second. state picks one when the
// tween is created.
constexpr CubicBezier kUnderlineCurve{0.19f, 1.0f, 0.22f, 1.0f};
constexpr CubicBezier kFadeCurve{0.25f, 0.1f, 0.25f, 1.0f};

bool inside(const Rect& r, float x, float y) {
  // Half-open bounds: for x 10 and width 5, the point x 15 misses, so adjoining regions never both
  // match.
  return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
}

// The index of the first key pressed this frame with that name.
std::optional<std::size_t> first_key_named(const InputState& input, std::string_view name) {
  for (std::size_t i = 0; i < input.pressed_keys.size(); ++i) {
    if (input.pressed_keys[i].name() == name) return i;
  }
  return std::nullopt;
}

bool key_named(const InputState& input, std::string_view name) { return first_key_named(input, name).has_value(); }

}  // namespace


std::optional<std::uint32_t> Overlay::hit(float x, float y) const {
  // Searches last frame's regions, since this frame's are not pushed yet. It goes in reverse so
  // the most recently pushed, topmost region wins. Disabled regions never match.
  for (auto it = previous_regions_.rbegin(); it != previous_regions_.rend(); ++it) {
    if (it->enabled && inside(it->rect, x, y)) return it->id;
  }
  return std::nullopt;
}

void Overlay::begin_frame(double frame_t, float frame_dt, const RenderMetrics& frame_viewport,
                          bool frame_reduced_motion, const InputState& input) {
  t = frame_t;
  dt = frame_dt;
  viewport = frame_viewport;
  reduced_motion = frame_reduced_motion ? 1 : 0;
  if (chrome) chrome->drawn = 0;
  instances_.clear();
  instance_diff_ = {};
  commands_.clear();
  opacity = 1.0f;
  blend = Blend::Normal;
  // After the swap, previous holds last frame's regions for hit and tab order, and current is
  // emptied but keeps its storage.
  previous_regions_.swap(current_regions_);
  current_regions_.clear();
  // clicked reports only an activation from this frame.
  clicked.reset();

  std::optional<std::uint32_t> candidate;
  for (const PointerEvent& event : input.pointer_events) {
    const bool primary = event.button == PointerButton::Primary;
    if (event.kind == PointerKind::Cancel) {
      pressed.reset();
    } else if (event.kind == PointerKind::Down && primary) {
      // A primary press clears keyboard focus, so the focus ring gives way to pointer use.
      pressed = hit(event.x, event.y);
      focused.reset();
    } else if (event.kind == PointerKind::Up && primary) {
      // A click requires release over the same region that was pressed. The last such release in
      // the frame wins.
      if (pressed && hit(event.x, event.y) == pressed) candidate = pressed;
      pressed.reset();
    }
  }

  if (keyboard_focus) {
    if (const auto tab = first_key_named(input, "Tab")) {
      tab_order_.clear();
      // One id can own several regions. The order keeps each id once, at its first position in
      // draw order.
      for (const HitRegion& region : previous_regions_) {
        if (std::find(tab_order_.begin(), tab_order_.end(), region.id) == tab_order_.end()) {
          tab_order_.push_back(region.id);
        }
      }
      if (!tab_order_.empty()) {
        const std::size_t n = tab_order_.size();
        // The direction is the Tab press's own: Shift may be up again by the frame's end.
        const bool shift = input.modifiers_at_press(*tab).shift != 0;
        // Without a focused id still present in the order, Tab starts at the first id and
        // Shift-Tab at the last. Otherwise the index wraps: forward from 3 of 4 gives 0, backward
        // from 0 gives 3.
        std::size_t index = shift ? n - 1 : 0;
        if (focused) {
          const auto at = std::find(tab_order_.begin(), tab_order_.end(), *focused);
          if (at != tab_order_.end()) {
            const std::size_t i = static_cast<std::size_t>(at - tab_order_.begin());
            index = shift ? (i + n - 1) % n : (i + 1) % n;
          }
        }
        focused = tab_order_[index];
      }
    }
    // Escape wins over Enter or Space in the same frame. A keyboard activation replaces any
    // pointer candidate.
    if (key_named(input, "Escape")) {
      focused.reset();
    } else if (focused && (key_named(input, "Enter") || key_named(input, " "))) {
      candidate = focused;
    }
  }

  // At most one activation happens per frame.
  if (candidate) activate(*candidate);

  // Touch input and a pointer outside the window never hover.
  hovered = (input.inside && !input.touch) ? hit(input.position[0], input.position[1]) : std::nullopt;

  for (auto& [id, interaction] : states_) {
    const float target = (hovered == id || focused == id) ? 1.0f : 0.0f;
    // A tween is retargeted only when its target changes, and it takes the duration current at
    // that moment. grow_from_start is 1 when growing in and 0 when shrinking, so the underline
    // retracts toward its right end.
    if (target != interaction.highlight.target) {
      interaction.grow_from_start = target > 0.5f ? 1 : 0;
      interaction.highlight.duration =
          reduced_motion ? hover_style.reduced_motion_duration : hover_style.duration;
      interaction.highlight.retarget(target, t);
    }
  }
}

void Overlay::activate(std::uint32_t id) {
  const auto it = states_.find(id);
  // A link opens through the opener callback if one is set, else through open_link. It never sets
  // clicked.
  if (it != states_.end() && it->second.link) {
    if (opener) {
      opener(*it->second.link);
    } else {
      open_link(*it->second.link);
    }
    return;
  }
  clicked = id;
}

InteractionState& Overlay::state(std::uint32_t id) {
  auto it = states_.find(id);
  if (it != states_.end()) return it->second;
  const bool underline = hover_style.kind == HoverStyle::Kind::Underline;
  const float duration = reduced_motion ? hover_style.reduced_motion_duration : hover_style.duration;
  InteractionState fresh;
  // A new state starts at rest at 0. Its curve follows the hover kind at creation only; later
  // changes of kind do not affect existing states.
  fresh.highlight = Tween::at_rest(underline ? kUnderlineCurve : kFadeCurve, duration, 0.0f);
  fresh.grow_from_start = 1;
  return states_.emplace(id, std::move(fresh)).first->second;
}

void Overlay::push_instance(const OverlayInstance& instance, std::optional<std::uint32_t> picture) {
  // The new instance's index is the current size, so the command is pushed before the instance.
  push_command(commands_, static_cast<std::uint32_t>(instances_.size()), blend, picture);
  instance_diff_.note(previous_instances_, instances_.size(), instance);
  instances_.push_back(instance);
}

void push_command(std::vector<DrawCommand>& commands, std::uint32_t count, Blend blend,
                  std::optional<std::uint32_t> picture) {
  if (!commands.empty()) {
    DrawCommand& last = commands.back();
    const bool same_picture = picture ? (last.picture_present == 1 && last.picture_index == *picture)
                                      : last.picture_present == 0;
    // Extends the last command only when the instance is contiguous with it and shares its blend
    // and picture. For example, [0,3) becomes [0,4).
    if (same_picture && last.blend == blend && last.instance_end == count) {
      last.instance_end += 1;
      return;
    }
  }
  commands.push_back(DrawCommand{.picture_present = picture ? 1u : 0u,
                                 .picture_index = picture.value_or(0),
                                 .instance_end = count + 1,
                                 .instance_start = count,
                                 .blend = blend});
}

void Overlay::rect(const Rect& r, const Color& colour, float border) {
  const float a = colour.a * opacity;
  // NaN alpha or size is also skipped.
  if (!(a > 0.0f) || !(r.width > 0.0f) || !(r.height > 0.0f)) return;
  const float s = viewport.render_scale;
  std::array<float, 4> box;
  // Filled rectangles snap to whole pixels and are at least one pixel wide and tall. For x 0.2 and
  // width 0.1 at scale 1, x0 is 0 and x1 is 1.
  if (border <= 0.0f) {
    const float x0 = std::round(r.x * s), y0 = std::round(r.y * s);
    const float x1 = std::max(std::round((r.x + r.width) * s), x0 + 1.0f);
    const float y1 = std::max(std::round((r.y + r.height) * s), y0 + 1.0f);
    box = {x0, y0, x1 - x0, y1 - y0};
  } else {
    // Bordered rectangles keep exact coordinates, with the border width scaled into shape.
    box = {r.x * s, r.y * s, r.width * s, r.height * s};
  }
  push_instance(OverlayInstance{.rect = box,
                                .uv = {},
                                .color = {colour.r, colour.g, colour.b, a},
                                .bands = {},
                                .data = {KIND_RECT, 0, 0, 0},
                                .shape = {0.0f, border * s, 0.0f, 0.0f}});
}

void Overlay::draw_focus_ring() {
  if (!focused || !keyboard_focus) return;
  // Searches this frame's regions, so the focused region must already be pushed. Only its first
  // region gets a ring.
  for (const HitRegion& region : current_regions_) {
    if (region.id != *focused) continue;
    // Opacity and blend are reset here and stay reset for anything drawn after the ring this
    // frame.
    opacity = 1.0f;
    blend = Blend::Normal;
    // The ring sits focus_ring_offset plus one unit outside the region on each side and is one
    // unit thick.
    const float d = focus_ring_offset + 1.0f;
    rect(Rect{region.rect.x - d, region.rect.y - d, region.rect.width + 2 * d, region.rect.height + 2 * d},
         focus_ring_colour, 1.0f);
    return;
  }
}

}  // namespace tessarin
