// One validating GPU context for the overlay tests, and helpers to build frames of input.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <tessarin/gpu_testing.hpp>

#include "assets.hpp"
#include "runtime_settings.hpp"
#include "overlay/overlay.hpp"

namespace tessarin::testing_overlay {

// Built on the first call from a validating instance and then shared by every test in the process.
inline GpuContext& shared_context() {
  static std::unique_ptr<GpuContext> context = [] {
    auto created = GpuContext::create(GpuConfig{}, std::nullopt, gpu::testing::validating_instance());
    EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error());
    return std::make_unique<GpuContext>(std::move(created.value().context));
  }();
  return *context;
}

// These return the bytes of embedded assets by dereferencing find_asset's result.
inline std::span<const std::uint8_t> inter() { return *find_asset("fonts/Inter.ttf"); }
inline std::span<const std::uint8_t> logo_svg() { return *find_asset("vorlaxo.svg"); }

inline RenderMetrics metrics(float width, float height, float scale = 1.0f) {
  return RenderMetrics::from_logical(width, height, scale, std::nullopt, std::nullopt);
}

// A chrome configuration as the program's, with the embedded font and logo.
inline ChromeConfig chrome_config() {
  // The intro animation has no start time yet, with delay 0.6 and duration 1.2.
  ChromeConfig c;
  c.intro = {.started = std::nullopt, .curve = {0.25f, 0.1f, 0.25f, 1.0f}, .delay = 0.6f, .duration = 1.2f,
             .starting_opacity = 0.01f};
  c.items = {{.label = "studio@vorlaxo.example", .address = "mailto:studio@vorlaxo.example"}};
  c.logo = ChromeLogo{.link = "https://vorlaxo.example/", .svg = logo_svg()};
  c.font_weight = 400.0f;
  c.font = inter();
  // This 242/255 grey is the one the chrome texts test expects for row names.
  const float grey = 242.0f / 255.0f;
  c.colour = {grey, grey, grey, 1.0f};
  c.letter_spacing = -0.2f;
  return c;
}

// Builds one frame's InputState. Each method returns the frame so calls chain, and pointer events
// and key presses are appended in call order.
struct Frame {
  InputState input;
  Frame& down(float x, float y) { return event(PointerKind::Down, x, y); }
  Frame& up(float x, float y) { return event(PointerKind::Up, x, y); }
  Frame& cancel() { return event(PointerKind::Cancel, 0, 0); }
  // A press, with the modifiers held at this point of the frame.
  Frame& key(std::string_view name) {
    // Space is sent as the character " ", and every other name as a named key.
    input.key(name == " " ? Key::character(" ") : Key::named_key(name), true, false, std::nullopt);
    return *this;
  }
  Frame& shift(bool held = true) {
    // The modifier holds from this point, so only key presses added after it see the new state.
    input.modifiers.shift = held ? 1 : 0;
    return *this;
  }
  Frame& at(float x, float y) {
    // The pointer is set inside at a position with no events, which is enough to make a region
    // hovered.
    input.inside = 1;
    input.position = {x, y};
    return *this;
  }
  Frame& event(PointerKind kind, float x, float y) {
    // Every pointer event uses the primary button.
    input.pointer_events.push_back(PointerEvent{.x = x, .y = y, .kind = kind, .button = PointerButton::Primary});
    return *this;
  }
};

}  // namespace tessarin::testing_overlay
