// Stand-in for the overlay until the real one (chrome, text, glyphs) lands: it keeps the frame
// cycle the engine and the app rely on (hit regions of the previous frame, press and release
// activation, hover, per-id interaction states) and draws nothing. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <tessarin/gpu.hpp>

#include "app_config.hpp"
#include "input.hpp"
#include "render_metrics.hpp"
#include "tween.hpp"

namespace tessarin {

struct GpuContext;

struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

struct HitRegion {
  std::uint32_t id = 0;
  Rect rect;
  std::uint8_t enabled = 1;
};

struct InteractionState {
  std::optional<std::string> link;
  Tween highlight = Tween::at_rest(CubicBezier{0.19f, 1.0f, 0.22f, 1.0f}, 0.6f, 0.0f);
  std::uint8_t grow_from_start = 1;
};

class Overlay {
 public:
  explicit Overlay(GpuContext& gpu);

  void begin_frame(double t, float dt, const RenderMetrics& viewport, bool reduced_motion,
                   const InputState& input);
  void push_hit_region(const HitRegion& region) { current_regions_.push_back(region); }
  InteractionState& state(std::uint32_t id);
  // Would push a rectangle instance; the stand-in only counts them.
  void rect(const Rect& rect, const Color& colour, float border);
  // Would draw a text layout; the stand-in only counts them.
  void draw_text(std::uint32_t layout, float x, float y, const Color& colour);
  // The id of the last enabled region of the previous frame under the point.
  std::optional<std::uint32_t> hit(float x, float y) const;
  // Chrome and focus ring: nothing to draw yet.
  void draw_chrome(GpuContext& gpu);
  void draw_focus_ring();
  // GPU work: uploads of this frame's instances and their draw at the end of the final pass.
  void upload(GpuContext& gpu);
  void draw(gpu::RenderPassEncoder& pass);

  std::optional<std::uint32_t> clicked;
  std::optional<std::uint32_t> hovered;
  std::optional<std::uint32_t> focused;
  std::optional<std::uint32_t> pressed;
  RenderMetrics viewport;
  double t = 0.0;
  float dt = 0.0f;
  float opacity = 1.0f;
  std::uint8_t reduced_motion = 0;
  std::uint32_t rect_count = 0;  // rectangles pushed this frame
  std::uint32_t text_count = 0;  // texts drawn this frame

 private:
  std::vector<HitRegion> previous_regions_;
  std::vector<HitRegion> current_regions_;
  std::unordered_map<std::uint32_t, InteractionState> states_;
};

}  // namespace tessarin
