#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "assets.hpp"
#include "classes/tracker_draw.hpp"
#include "classes/view.hpp"

namespace portfolio {
namespace {

PileBox front_box() {
  PileBox b;
  b.placement = translation(0.0, 0.12, 0.0);
  b.box.centre = {0.0, 0.12, 0.0};
  b.box.axes = {Vec3d{1, 0, 0}, Vec3d{0, 1, 0}, Vec3d{0, 0, 1}};
  b.box.half_extents = case_half_extents;
  return b;
}

std::vector<PainterFont> inter_fonts() {
  std::vector<PainterFont> fonts;
  const auto inter = tessarin::find_asset("fonts/Inter.ttf");
  for (int i = 0; i < 3 && inter; ++i) {
    if (auto font = PainterFont::parse(*inter, 0)) fonts.push_back(std::move(*font));
  }
  return fonts;
}

std::size_t count_kind(const Painter& painter, std::uint32_t kind) {
  return static_cast<std::size_t>(std::count_if(painter.instances.begin(), painter.instances.end(),
                                                [&](const PainterInstance& i) { return i.kind[0] == kind; }));
}

// A presented front-facing cassette in a 640 x 400 view, at `age` seconds into its pattern.
struct Scene {
  std::vector<PileBox> boxes{front_box()};
  std::vector<Project> projects{{.client = "Atelier Nord", .date = "2021", .id = "a", .name = "Twelve Chars",
                                 .url = "https://example.org"}};
  TrackerState state;
  Painter painter;
  CameraOutputs camera;
  TrackerDraw draw;
  SoundControls sound;

  explicit Scene(bool fonts = false) {
    Vec2 smoothed{};
    update_camera(camera, smoothed, {.dt = 0.0f, .render_width = 640, .render_height = 400});
    present_cassette(state, PickCandidate{0, 0.0}, boxes, projects, sound);
    draw.model = presented_model(boxes[0], 0.0, 0.0f);
    draw.view_projection = camera.view_projection;
    if (fonts) painter.set_fonts(inter_fonts());
  }
  void at(double age) {
    state.panel_clock = state.pattern->start + age;
    project_features(state, boxes[0], {.view_projection = camera.view_projection, .eye = camera.eye, .width = 640,
                                       .height = 400});
  }
  TrackerDrawn frame() {
    painter.begin_frame(1.0f, {640, 400});
    return draw_tracker(painter, state, draw, sound);
  }
};

TEST(TrackerDraw, SpotlightFirstAroundAFocusedLabel) {
  Scene s;
  s.at(1.0);
  s.state.spotlight = 1.0f;
  s.frame();
  ASSERT_FALSE(s.painter.instances.empty());
  const PainterInstance& first = s.painter.instances[0];
  EXPECT_EQ(first.kind[0], KIND_SPOTLIGHT);
  EXPECT_NEAR(first.color.w, 0.78f, 1e-6f);
  EXPECT_EQ(first.across.x, 640.0f);
  EXPECT_EQ(first.down.y, 400.0f);
  const ScreenFeature& label = s.state.screen[0];
  const float radius = std::max(0.75f * std::hypot(label.width, label.height), 160.0f);
  EXPECT_NEAR(first.parameters.x, label.x + label.width / 2, 1e-3f);
  EXPECT_NEAR(first.parameters.z, 0.45f * radius, 1e-3f);
  EXPECT_NEAR(first.parameters.w, 1.15f * radius, 1e-3f);
  EXPECT_EQ(count_kind(s.painter, KIND_SPOTLIGHT), 1u);
  // Not focused (spotlight eased away): no spotlight.
  s.state.spotlight = 0.005f;
  s.frame();
  EXPECT_EQ(count_kind(s.painter, KIND_SPOTLIGHT), 0u);
}

TEST(TrackerDraw, LabelOffScreenDrawsNoSpotlightButKeepsItsRings) {
  Scene s;
  s.at(2.0);
  s.state.spotlight = 1.0f;
  s.state.screen[0].visible = 0;
  s.frame();
  EXPECT_EQ(count_kind(s.painter, KIND_SPOTLIGHT), 0u);
  const std::size_t drawn = s.painter.instances.size();
  EXPECT_GT(drawn, 0u);
  // Exactly the rings: the same instances as the rings drawn alone.
  Painter rings;
  rings.begin_frame(1.0f, {640, 400});
  const TrackerPattern& p = *s.state.pattern;
  rings.orbit_rings(std::span<const OrbitRing>(p.rings.data(), p.ring_count),
                    {p.ring_sizes[0], p.ring_sizes[1], p.ring_sizes[2]}, s.draw.model, s.draw.view_projection, 1.0f,
                    static_cast<float>(s.state.dash_clock), 2.0f);
  EXPECT_EQ(rings.instances.size(), drawn);
  for (const TrackedFeature& f : p.features) EXPECT_EQ(f.shown, 0);  // no feature drawn, no tick
}

TEST(TrackerDraw, ExactlyOneTickPerFeaturePerPattern) {
  Scene s;
  s.state.pattern->pan = -0.25f;
  s.sound.events.clear();  // the pattern's chord
  std::uint32_t ticks = 0;
  for (int frame = 0; frame <= 90; ++frame) {  // 1.5 s at 60 frames a second
    s.at(frame / 60.0);
    ticks += s.frame().ticks;
  }
  EXPECT_EQ(ticks, tracked_feature_count);
  ASSERT_EQ(s.sound.events.size(), tracked_feature_count);  // queued for the frame's sounds
  for (const SoundEvent& e : s.sound.events) {
    EXPECT_EQ(e.kind, SoundEvent::Tick);
    EXPECT_EQ(e.pan, -0.25f);
  }
  for (const TrackedFeature& f : s.state.pattern->features) EXPECT_EQ(f.shown, 1);
  // Before any delay has passed only the label (delay 0) shows at age > 0.
  present_cassette(s.state, std::nullopt, s.boxes, s.projects, s.sound);
  present_cassette(s.state, PickCandidate{0, 0.0}, s.boxes, s.projects, s.sound);
  s.at(0.0);
  EXPECT_EQ(s.frame().ticks, 0u);
  s.at(1e-3);
  std::uint32_t expected = 0;
  for (const TrackedFeature& f : s.state.pattern->features) expected += f.delay < 1e-3f ? 1u : 0u;
  EXPECT_EQ(s.frame().ticks, expected);
}

TEST(TrackerDraw, ContentKindsPickTheirMedia) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    TrackerMedia media;
    std::uint32_t expected_kind;
    std::uint32_t expected_y;
  };
  const std::vector<Case> cases{
      {"picture from its still slot", content_picture, {.still_layer = 5, .pixels_layer = 3}, KIND_STILL, 5},
      {"picture from the clip", content_picture, {.still_layer = 5, .video = true, .video_bits = 3}, KIND_VIDEO, 3},
      {"picture not resident yet", content_picture, {}, KIND_RECT, 0},
      {"colour grid", content_pixels, {.still_layer = 5, .pixels_layer = 3}, KIND_PIXELS, 3},
      {"colour grid from the clip", content_pixels, {.video = true, .video_bits = 1}, KIND_VIDEO_PIXELS, 1},
  };
  for (const Case& c : cases) {
    Scene s;
    for (TrackedFeature& f : s.state.pattern->features) {
      f.content_kind = content_none;
      f.frame_style = frame_solid;
      f.marks = f.cross = 0;
      f.flag = 0;
    }
    s.state.pattern->features[1].content_kind = c.kind;
    s.state.pattern->features[1].hover = 1.0f;  // its frame swells by 18 %
    s.draw.media = c.media;
    s.at(2.0);
    s.frame();  // first showing: a flash
    s.at(2.2);
    s.frame();
    const auto content = std::find_if(s.painter.instances.begin(), s.painter.instances.end(), [](const PainterInstance& i) {
      return i.kind[0] >= KIND_STILL || (i.kind[0] == KIND_RECT && i.color.x == 0.0f);
    });
    ASSERT_NE(content, s.painter.instances.end()) << c.name;
    EXPECT_EQ(content->kind[0], c.expected_kind) << c.name;
    EXPECT_EQ(content->kind[1], c.expected_y) << c.name;
    EXPECT_NEAR(content->color.w, 0.85f, 1e-6f) << c.name;
    // The content fills the swollen frame and shows the part of the picture around the label
    // that lies under the feature's screen rectangle.
    const Vec4 frame = feature_frame(s.state.pattern->features[1], s.state.screen[1], 2.2f);
    EXPECT_NEAR(content->origin.x, frame.x, 1e-3f) << c.name;
    EXPECT_NEAR(content->origin.y, frame.y, 1e-3f) << c.name;
    EXPECT_NEAR(content->across.x, frame.z, 1e-3f) << c.name;
    EXPECT_NEAR(content->down.y, frame.w, 1e-3f) << c.name;
    if (c.expected_kind != KIND_RECT) {
      const Vec4 picture = picture_rect(s.state.screen[0]);
      const ScreenFeature& reel = s.state.screen[1];
      ASSERT_LT(reel.width, frame.z);
      EXPECT_NEAR(content->uv.x, (reel.x - picture.x) / picture.z, 1e-4f) << c.name;
      EXPECT_NEAR(content->uv.y, (reel.y - picture.y) / picture.w, 1e-4f) << c.name;
      EXPECT_NEAR(content->uv.z, (reel.x + reel.width - picture.x) / picture.z, 1e-4f) << c.name;
      EXPECT_NEAR(content->uv.w, (reel.y + reel.height - picture.y) / picture.w, 1e-4f) << c.name;
      EXPECT_GT(content->uv.x, 0.0f);
      EXPECT_LT(content->uv.z, 1.0f);
    }
    // The frame-only kind draws no content for the other features.
    EXPECT_EQ(count_kind(s.painter, KIND_STILL) + count_kind(s.painter, KIND_VIDEO) + count_kind(s.painter, KIND_PIXELS) +
                  count_kind(s.painter, KIND_VIDEO_PIXELS),
              c.expected_kind == KIND_RECT ? 0u : 1u)
        << c.name;
  }
}

TEST(TrackerDraw, FeatureFramesShrinkIntoPlaceAndSwellUnderThePointer) {
  TrackedFeature f;
  f.width = 6.0f;
  f.frame_style = frame_solid;
  const ScreenFeature s{.visible = 1, .x = 100, .y = 100, .width = 10, .height = 20};
  struct Case {
    float v, hover, width;
  };
  for (const Case c : {Case{0.0f, 0.0f, 37.5f}, Case{0.07f, 0.0f, 33.75f}, Case{0.14f, 0.0f, 30.0f},
                       Case{1.0f, 0.0f, 30.0f}, Case{1.0f, 1.0f, 35.4f}}) {
    f.hover = c.hover;
    const Vec4 r = feature_frame(f, s, c.v);
    EXPECT_NEAR(r.z, c.width, 1e-4f) << c.v;
    EXPECT_NEAR(r.x + r.z / 2, 105.0f, 1e-4f);  // about the same centre
    EXPECT_NEAR(r.y + r.w / 2, 110.0f, 1e-4f);
  }
  f.hover = 0.0f;
  f.frame_style = frame_faint;  // the faint style keeps its size
  EXPECT_NEAR(feature_frame(f, s, 1.0f).z, 10.0f, 1e-4f);
  f.frame_style = frame_solid;
  f.width = 88.0f;  // wide features are not padded to 30 points
  EXPECT_NEAR(feature_frame(f, s, 1.0f).z, 10.0f, 1e-4f);

  // The flicker of the first 0.14 s and of a flash alternates 1.0 and 0.3 at 40 Hz.
  EXPECT_EQ(feature_flicker(1.0 / 40.0 + 1e-4, 0.05f, 0.0), 1.0f);
  EXPECT_EQ(feature_flicker(2.0 / 40.0 + 1e-4, 0.05f, 0.0), 0.3f);
  EXPECT_EQ(feature_flicker(2.0 / 40.0 + 1e-4, 0.5f, 0.0), 1.0f);
  EXPECT_EQ(feature_flicker(2.0 / 40.0 + 1e-4, 0.5f, 1.0), 0.3f);
}

TEST(TrackerDraw, ReadoutsAreRandomForTheFirstFourTenths) {
  Scene s;
  s.at(2.0);
  TrackedFeature f = s.state.pattern->features[4];
  const ScreenFeature screen{.visible = 1, .x = 100.4f, .y = 50.6f, .width = 30.2f, .height = 20.5f};
  std::vector<std::array<int, 2>> early;
  for (int i = 0; i < 8; ++i) {
    const auto values = readout_values(s.state, f, screen, 0.39f, 1.0f);
    for (const int v : values) {
      EXPECT_GE(v, 0);
      EXPECT_LT(v, 3000);
    }
    early.push_back(values);
  }
  std::sort(early.begin(), early.end());
  EXPECT_GT(std::unique(early.begin(), early.end()) - early.begin(), 4);
  const std::uint32_t before = s.state.rng.state;
  f.size_readout = 0;
  EXPECT_EQ(readout_values(s.state, f, screen, 0.4f, 2.0f), (std::array<int, 2>{201, 101}));
  f.size_readout = 1;
  EXPECT_EQ(readout_values(s.state, f, screen, 0.4f, 2.0f), (std::array<int, 2>{60, 41}));
  EXPECT_EQ(s.state.rng.state, before);  // real figures draw nothing
}

TEST(TrackerDraw, TextNeedsTheFontsAndTypesTheTitle) {
  Scene bare;
  bare.at(2.0);
  bare.frame();
  EXPECT_EQ(count_kind(bare.painter, KIND_GLYPH), 0u);

  Scene s(true);
  ASSERT_TRUE(s.painter.has_fonts());
  for (TrackedFeature& f : s.state.pattern->features) f.flag = 0;  // no readouts
  s.at(0.1);
  s.frame();
  EXPECT_EQ(count_kind(s.painter, KIND_GLYPH), 0u);  // nothing typed, caption not faded in
  s.at(0.45);
  s.frame();
  EXPECT_EQ(count_kind(s.painter, KIND_GLYPH), 6u);  // "TWELVE"
  EXPECT_EQ(count_kind(s.painter, KIND_HALO), 6u);
  s.at(2.0);
  s.frame();
  // "TWELVECHARS" (the space draws nothing) and the caption's glyphs.
  EXPECT_GT(count_kind(s.painter, KIND_GLYPH), 11u + 20u);
}

TEST(TrackerDraw, ReticleOnlyWhileThePointerIsTracked) {
  struct Case {
    const char* name;
    bool touch, overlay;
    std::size_t circles;
  };
  for (const Case& c : {Case{"mouse over the scene", false, false, 2}, Case{"touch", true, false, 0},
                        Case{"over the chrome", false, true, 0}}) {
    TrackerState state;
    advance_tracker(state, {.dt = 0.016f, .pointer_inside = true, .touch = c.touch, .overlay_hovered = c.overlay,
                            .pointer_ndc = {0, 0}, .width = 640, .height = 400});
    Painter painter;
    painter.begin_frame(1.0f, {640, 400});
    SoundControls sound;
    draw_tracker(painter, state, {}, sound);
    EXPECT_EQ(count_kind(painter, KIND_CIRCLE), c.circles) << c.name;
    EXPECT_EQ(count_kind(painter, KIND_LINE), c.circles * 4) << c.name;
  }
}

TEST(TrackerDraw, ReticleGrowsOverAnAddressAndShrinksWhileDragging) {
  for (const auto& [state, radius] : {std::pair{0.0f, 7.0f}, std::pair{1.0f, 11.0f}, std::pair{-1.0f, 3.0f}}) {
    Painter painter;
    painter.begin_frame(2.0f, {640, 400});
    draw_reticle(painter, {100, 50}, state, 0.0);
    ASSERT_EQ(painter.instances.size(), 10u);
    const PainterInstance& dark = painter.instances[0];
    EXPECT_EQ(dark.kind[0], KIND_CIRCLE);
    EXPECT_NEAR(dark.parameters.x, radius * 2.0f, 1e-4f);  // pixels at scale 2
    EXPECT_NEAR(dark.parameters.y, 6.0f, 1e-4f);
    EXPECT_NEAR(dark.color.w, 0.7f * 0.95f, 1e-6f);
    const PainterInstance& light = painter.instances[5];
    EXPECT_EQ(light.kind[0], KIND_CIRCLE);
    EXPECT_NEAR(light.color.w, 0.85f * 0.95f, 1e-6f);
    // The first tick starts 2 + 2 s+ beyond the ring, pointing along +x at clock 0.
    const PainterInstance& tick = painter.instances[6];
    EXPECT_NEAR(tick.origin.x / 2.0f, 100.0f + radius + 2.0f * std::max(state, 0.0f) + 2.0f, 1e-3f);
    EXPECT_NEAR(std::hypot(tick.across.x, tick.across.y) / 2.0f, 5.0f - 2.0f * std::min(state, 0.0f), 1e-3f);
  }
}

}  // namespace
}  // namespace portfolio
