#include "overlay_standin.hpp"

#include "desktop.hpp"

namespace tessarin {

Overlay::Overlay(GpuContext&) {
  previous_regions_.reserve(32);
  current_regions_.reserve(32);
}

std::optional<std::uint32_t> Overlay::hit(float x, float y) const {
  for (auto it = previous_regions_.rbegin(); it != previous_regions_.rend(); ++it) {
    const Rect& r = it->rect;
    if (it->enabled && r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height) {
      return it->id;
    }
  }
  return std::nullopt;
}

void Overlay::begin_frame(double frame_t, float frame_dt, const RenderMetrics& frame_viewport,
                          bool frame_reduced_motion, const InputState& input) {
  t = frame_t;
  dt = frame_dt;
  viewport = frame_viewport;
  reduced_motion = frame_reduced_motion ? 1 : 0;
  opacity = 1.0f;
  rect_count = 0;
  text_count = 0;
  previous_regions_.swap(current_regions_);
  current_regions_.clear();
  clicked.reset();

  std::optional<std::uint32_t> candidate;
  for (const PointerEvent& event : input.pointer_events) {
    const bool primary = event.button == PointerButton::Primary;
    if (event.kind == PointerKind::Cancel) {
      pressed.reset();
    } else if (event.kind == PointerKind::Down && primary) {
      pressed = hit(event.x, event.y);
      focused.reset();
    } else if (event.kind == PointerKind::Up && primary) {
      if (pressed && hit(event.x, event.y) == pressed) candidate = pressed;
      pressed.reset();
    }
  }
  if (candidate) {
    auto it = states_.find(*candidate);
    if (it != states_.end() && it->second.link) {
      open_link(*it->second.link);
    } else {
      clicked = candidate;
    }
  }
  hovered = (input.inside && !input.touch) ? hit(input.position[0], input.position[1]) : std::nullopt;
  for (auto& [id, interaction] : states_) {
    const float target = (hovered == id || focused == id) ? 1.0f : 0.0f;
    if (target != interaction.highlight.target) {
      interaction.grow_from_start = target > 0.5f ? 1 : 0;
      interaction.highlight.duration = reduced_motion ? 0.01f : 0.6f;
      interaction.highlight.retarget(target, t);
    }
  }
}

InteractionState& Overlay::state(std::uint32_t id) { return states_[id]; }

void Overlay::rect(const Rect& r, const Color& colour, float) {
  if (colour.a * opacity <= 0.0f || r.width <= 0.0f || r.height <= 0.0f) return;
  rect_count += 1;
}

void Overlay::draw_text(std::uint32_t, float, float, const Color& colour) {
  if (colour.a * opacity > 0.0f) text_count += 1;
}

void Overlay::draw_chrome(GpuContext&) {}
void Overlay::draw_focus_ring() {}
void Overlay::upload(GpuContext&) {}
void Overlay::draw(gpu::RenderPassEncoder&) {}

}  // namespace tessarin
