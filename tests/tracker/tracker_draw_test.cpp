/*
 * Checks how draw_tracker and its helpers turn a presented cassette's pattern into painter
 * instances: frame styles, marks and crosses, the constellation, the pointer link, title and
 * caption, the mosaic, the spotlight, ticks, media choice, frame geometry, readouts and the
 * reticle. Most tests build a Scene, which places one front-facing box, runs the camera, presents
 * the cassette and projects its features at a chosen age, then draw one or two frames. quiet()
 * strips the pattern to frames only and keep_visible() hides all but the label and feature 1, so
 * tests can index the instance list by its known order. The mosaic tests also compare draw_mosaic
 * byte for byte with a cell-by-cell reference built from the painter's general text and rectangle
 * calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "assets.hpp"
#include "classes/tracker_draw.hpp"
#include "classes/view.hpp"

namespace portfolio {
namespace {

// An unrotated box with identity axes, lifted 0.12 on y, so the presented model faces the camera
// straight on.
PileBox front_box() {
  PileBox b;
  b.placement = translation(0.0, 0.12, 0.0);
  b.box.centre = {0.0, 0.12, 0.0};
  b.box.axes = {Vec3d{1, 0, 0}, Vec3d{0, 1, 0}, Vec3d{0, 0, 1}};
  b.box.half_extents = case_half_extents;
  return b;
}

// Three parses of the same face give the painter style indices 0, 1 and 2; an absent asset leaves
// the list empty.
std::vector<PainterFont> inter_fonts() {
  std::vector<PainterFont> fonts;
  const auto inter = tessarin::find_asset("fonts/Inter.ttf");
  for (int i = 0; i < 3 && inter; ++i) {
    if (auto font = PainterFont::parse(*inter, 0)) fonts.push_back(std::move(*font));
  }
  return fonts;
}

// Instances are told apart by kind[0]; kind[1] carries a layer or slot for media kinds.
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

  // The camera runs once at 640 x 400 so view_projection exists before it is copied into draw.
  // present_cassette fills state.pattern for project 0, which at() and the tests dereference
  // straight away. Fonts are optional so that text can be tested both with and without them.
  explicit Scene(bool fonts = false) {
    Vec2 smoothed{};
    update_camera(camera, smoothed, {.dt = 0.0f, .render_width = 640, .render_height = 400});
    present_cassette(state, PickCandidate{0, 0.0}, boxes, projects, sound);
    draw.model = presented_model(boxes[0], 0.0, 0.0f);
    draw.view_projection = camera.view_projection;
    if (fonts) painter.set_fonts(inter_fonts());
  }
  // Reprojecting rewrites state.screen, so edits to screen rectangles such as keep_visible must
  // come after this call, not before it.
  void at(double age) {
    state.panel_clock = state.pattern->start + age;
    project_features(state, boxes[0], {.view_projection = camera.view_projection, .eye = camera.eye, .width = 640,
                                       .height = 400});
  }
  // begin_frame at scale 1 starts an empty list; the returned TrackerDrawn carries the frame's
  // tick count.
  TrackerDrawn frame() {
    painter.begin_frame(1.0f, {640, 400});
    return draw_tracker(painter, state, draw, sound);
  }
};

// Only the features in `keep` stay visible this frame.
void keep_visible(TrackerState& state, std::initializer_list<std::size_t> keep) {
  // This only clears visibility; a feature already hidden by the projection stays hidden even if
  // listed in `keep`.
  for (std::size_t i = 0; i < tracked_feature_count; ++i) {
    if (std::find(keep.begin(), keep.end(), i) == keep.end()) state.screen[i].visible = 0;
  }
}

// A pattern that draws as little as possible: no rings, frame-only solid features without marks,
// crosses or readouts, no title and no caption.
void quiet(TrackerState& state) {
  // Clearing caption and title_ends removes all text, and zero hover keeps the hover-driven marks
  // away, so the list holds little more than frame strips.
  TrackerPattern& p = *state.pattern;
  p.ring_count = 0;
  p.caption.clear();
  p.title_ends.clear();
  for (TrackedFeature& f : p.features) {
    f.content_kind = content_none;
    f.frame_style = frame_solid;
    f.marks = f.cross = f.flag = 0;
    f.hover = 0.0f;
  }
}

float length_of(Vec2 v) { return std::hypot(v.x, v.y); }

// Matching alpha within 1e-4 separates the dark and the light pass of the same shape, which differ
// only in colour and width.
std::vector<PainterInstance> with_alpha(const Painter& painter, std::uint32_t kind, float alpha) {
  std::vector<PainterInstance> out;
  for (const PainterInstance& i : painter.instances) {
    if (i.kind[0] == kind && std::abs(i.color.w - alpha) < 1e-4f) out.push_back(i);
  }
  return out;
}

TEST(TrackerDraw, FrameOpacityAndShapeByStyle) {
  struct Case {
    std::uint8_t style;
    float opacity;  // of the frame at hover 0.3
  };
  // Faint frames draw at a lower opacity than the other three styles at the same hover.
  for (const Case c : {Case{frame_brackets, 0.895f}, Case{frame_dashed, 0.895f}, Case{frame_faint, 0.545f},
                       Case{frame_solid, 0.895f}}) {
    Scene s;
    quiet(s.state);
    TrackedFeature& f = s.state.pattern->features[1];
    f.frame_style = c.style;
    f.hover = 0.3f;  // below the marks' 0.35
    // The first frame is the feature's first showing and flashes; the second, 0.2 s later, is the
    // one measured.
    for (const double age : {2.0, 2.2}) {  // the first showing flashes
      s.at(age);
      keep_visible(s.state, {0, 1});
      s.frame();
    }
    // The label's solid frame first (4 strips at 0.85 of the light grey's alpha), then the reel's.
    ASSERT_GE(s.painter.instances.size(), 5u);
    // The first four instances are the label's solid frame, so the rest belong to feature 1.
    const std::span<const PainterInstance> reel(s.painter.instances.begin() + 4, s.painter.instances.end());
    // Every strip of the reel carries the 0.85 feature alpha times the style's opacity, e.g. 0.85
    // x 0.895 for brackets.
    for (const PainterInstance& i : reel) EXPECT_NEAR(i.color.w, 0.85f * c.opacity, 1e-5f) << int{c.style};
    // The frame's age is the pattern age less the feature's delay, the time since it appeared.
    const Vec4 r = feature_frame(f, s.state.screen[1], 2.2f - f.delay);
    switch (c.style) {
      case frame_brackets:
        ASSERT_EQ(reel.size(), 8u);
        for (const PainterInstance& i : reel) {
          EXPECT_EQ(i.kind[0], KIND_LINE);
          // Four corners with two arms each give the eight lines.
          EXPECT_NEAR(length_of(i.across), 7.5f, 1e-3f);  // a 7-point arm with its half-point cap
        }
        break;
      case frame_dashed: {
        float longest = 0.0f;
        for (const PainterInstance& i : reel) {
          EXPECT_EQ(i.kind[0], KIND_LINE);
          longest = std::max(longest, length_of(i.across));
        }
        EXPECT_NEAR(longest, 3.0f, 1e-3f);
        // 3 on, 3 off; a corner may split a dash in two.
        EXPECT_NEAR(static_cast<float>(reel.size()), 2.0f * (r.z + r.w) / 6.0f, 4.0f);
        break;
      }
      default:
        ASSERT_EQ(reel.size(), 4u);
        // The top strip runs one point past the frame's width.
        EXPECT_NEAR(reel[0].across.x, r.z + 1.0f, 1e-3f);
        break;
    }
  }
}

TEST(TrackerDraw, MarksAndCrossAtTheFrame) {
  struct Case {
    float hover;
    std::uint8_t marks, square;
    std::size_t rects, lines;
  };
  // Marks show when flagged or when hover passes 0.35: 0.36 without the flag still draws four
  // squares, 0.34 draws none. square_marks chooses four squares or eight lines.
  for (const Case c : {Case{0.5f, 1, 1, 4, 0}, Case{0.5f, 1, 0, 0, 8}, Case{0.36f, 0, 1, 4, 0},
                       Case{0.34f, 0, 1, 0, 0}, Case{0.0f, 1, 1, 4, 0}}) {
    Scene s;
    quiet(s.state);
    TrackedFeature& f = s.state.pattern->features[1];
    f.hover = c.hover;
    f.marks = c.marks;
    f.square_marks = c.square;
    for (const double age : {2.0, 2.2}) {
      s.at(age);
      keep_visible(s.state, {0, 1});
      s.frame();
    }
    // Eight strips of frame come first, four for the label and four for the reel.
    const std::span<const PainterInstance> reel(s.painter.instances.begin() + 8, s.painter.instances.end());
    // Marks grow with hover: at hover 0.5 they are 0.5 x 2 + 4 = 5 points across.
    const float size = c.hover * 2.0f + 4.0f;
    std::size_t rects = 0, lines = 0;
    const Vec4 r = feature_frame(f, s.state.screen[1], 2.2f - f.delay);
    for (const PainterInstance& i : reel) {
      if (i.kind[0] == KIND_RECT) {
        ++rects;
        EXPECT_NEAR(i.across.x, size, 1e-4f);
        EXPECT_NEAR(i.down.y, size, 1e-4f);
      } else {
        ++lines;
        EXPECT_NEAR(length_of(i.across), size, 1e-4f);
      }
    }
    EXPECT_EQ(rects, c.rects) << c.hover;
    EXPECT_EQ(lines, c.lines) << c.hover;
    // The first square is centred on the frame's top-left corner.
    if (c.rects > 0) {  // the first at the frame's top-left corner
      EXPECT_NEAR(reel[0].origin.x, r.x - size / 2, 1e-3f);
      EXPECT_NEAR(reel[0].origin.y, r.y - size / 2, 1e-3f);
    }
  }
  // The cross: two 6-point lines through the centre of the screen rectangle.
  Scene s;
  quiet(s.state);
  s.state.pattern->features[1].cross = 1;
  for (const double age : {2.0, 2.2}) {
    s.at(age);
    keep_visible(s.state, {0, 1});
    s.frame();
  }
  // Eight frame strips, then the cross's horizontal and vertical lines.
  ASSERT_EQ(s.painter.instances.size(), 10u);
  const ScreenFeature& reel = s.state.screen[1];
  const PainterInstance& across = s.painter.instances[8];
  EXPECT_NEAR(across.across.x, 6.0f, 1e-4f);
  // The horizontal line starts 3 points left of the reel's centre, so its 6 points straddle it.
  EXPECT_NEAR(across.origin.x, reel.x + reel.width / 2 - 3.0f, 1e-3f);
  EXPECT_NEAR(length_of(s.painter.instances[9].across), 6.0f, 1e-4f);
  // Narrower than 18 points on screen: no cross.
  s.state.screen[1].width = 17.0f;
  // No at() before this frame, so the narrowed screen width is kept rather than reprojected.
  s.frame();
  EXPECT_EQ(s.painter.instances.size(), 8u);
}

TEST(TrackerDraw, ConstellationJoinsTheFeaturesInTheOrderTheyAppear) {
  Scene s;
  quiet(s.state);
  TrackerPattern& p = *s.state.pattern;
  // Later features first; 10 and 11 appear together and keep their order.
  for (std::size_t i = 1; i < tracked_feature_count; ++i) p.features[i].delay = 0.4f - 0.02f * static_cast<float>(i);
  p.features[11].delay = p.features[10].delay;
  // Features 10 and 11 share a delay and keep their index order in the sequence.
  const std::vector<std::size_t> order{19, 18, 17, 16, 15, 14, 13, 12, 10, 11, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  struct Case {
    std::uint8_t dashes;
    double age;
    std::size_t points;
    float alpha, longest;
  };
  // At age 0.3 only features with 0.4 - 0.02 i below 0.3, i.e. 6 to 19, have appeared: 14 points.
  // dash_choice 3 draws solid lines at alpha 0.22; choices 2 and 0 draw pieces at most 4 and 1
  // points long at alpha 0.4.
  for (const Case c : {Case{3, 0.5, 19, 0.22f, 0.0f}, Case{3, 0.3, 14, 0.22f, 0.0f}, Case{2, 0.5, 19, 0.4f, 4.0f},
                       Case{0, 0.5, 19, 0.4f, 1.0f}}) {
    p.dash_choice = c.dashes;
    s.at(c.age);
    s.frame();
    // The constellation comes before the label's frame (the first strip).
    std::vector<PainterInstance> lines;
    for (const PainterInstance& i : s.painter.instances) {
      // The constellation is drawn before the label's frame, so the lines up to the first other
      // kind are all of it.
      if (i.kind[0] != KIND_LINE) break;
      lines.push_back(i);
    }
    ASSERT_FALSE(lines.empty());
    for (const PainterInstance& i : lines) EXPECT_NEAR(i.color.w, 0.85f * c.alpha, 1e-5f) << int{c.dashes};
    if (c.longest == 0.0f) {  // solid: one line per pair of neighbours
      ASSERT_EQ(lines.size(), c.points - 1) << c.age;
      // Solid segments run centre to centre between neighbours in appearance order, one fewer than
      // the points.
      for (std::size_t k = 0; k + 1 < c.points; ++k) {
        const ScreenFeature& a = s.state.screen[order[k]];
        const ScreenFeature& b = s.state.screen[order[k + 1]];
        EXPECT_NEAR(lines[k].across.x, (b.x + b.width / 2) - (a.x + a.width / 2), 1e-2f) << k;
        EXPECT_NEAR(lines[k].across.y, (b.y + b.height / 2) - (a.y + a.height / 2), 1e-2f) << k;
      }
    } else {
      float longest = 0.0f;
      for (const PainterInstance& i : lines) longest = std::max(longest, length_of(i.across));
      EXPECT_NEAR(longest, c.longest, 1e-3f) << int{c.dashes};
    }
  }
}

TEST(TrackerDraw, PointerLinkToTheNearestShownFeature) {
  struct Case {
    const char* name;
    Vec2 offset;        // pointer from the reel's centre
    double dash_clock;
    float delay;        // of the reel
    std::size_t pieces; // dashed pieces of each pass
    float first_middle; // along the link, points from the pointer
  };
  // A pointer 239 points from the reel's centre gets a link and one at 241 does not; 100 points
  // gives 20 pieces a pass and 239 gives 48. A dash_clock of 0.1 moves the first piece's middle
  // from 1 to 3 points from the pointer. A reel whose delay of 5 s has not passed at age 2 gets no
  // link.
  for (const Case& c : {Case{"below", {0, 100}, 0.0, 0.0f, 20, 1.0f}, Case{"moving dashes", {0, 100}, 0.1, 0.0f, 20, 3.0f},
                        Case{"just near enough", {0, 239}, 0.0, 0.0f, 48, 1.0f}, Case{"too far", {0, 241}, 0.0, 0.0f, 0, 0.0f},
                        Case{"not shown yet", {0, 100}, 0.0, 5.0f, 0, 0.0f}}) {
    Scene s;
    quiet(s.state);
    s.state.pattern->features[1].delay = c.delay;
    s.state.dash_clock = c.dash_clock;
    s.at(2.0);
    keep_visible(s.state, {0, 1});
    const ScreenFeature& reel = s.state.screen[1];
    const Vec2 centre{reel.x + reel.width / 2, reel.y + reel.height / 2};
    // The pointer is set after at() so that the projection cannot alter it.
    s.state.pointer = {.flag = 1, .position = centre + c.offset};
    s.frame();
    // The link is drawn twice, a dark pass at alpha 0.7 x 0.7 under a light pass at 0.85 x 0.7,
    // with the same number of pieces in each.
    const auto dark = with_alpha(s.painter, KIND_LINE, 0.7f * 0.7f);
    const auto light = with_alpha(s.painter, KIND_LINE, 0.85f * 0.7f);
    ASSERT_EQ(dark.size(), c.pieces) << c.name;
    ASSERT_EQ(light.size(), c.pieces) << c.name;
    if (c.pieces == 0) continue;
    EXPECT_EQ(dark[0].color.x, 0.0f);
    // The dark pass is 3 points wide under the light pass's 1, and dashes are 2 points long.
    EXPECT_NEAR(length_of(dark[0].down), 3.0f, 1e-4f);
    EXPECT_NEAR(length_of(light[0].down), 1.0f, 1e-4f);
    EXPECT_NEAR(length_of(dark[1].across), 2.0f, 1e-4f);
    const Vec2 dir = c.offset * (-1.0f / length_of(c.offset));  // towards the reel
    const Vec2 middle = dark[0].origin + dark[0].across * 0.5f + dark[0].down * 0.5f;
    EXPECT_NEAR(middle.x, s.state.pointer.position.x + dir.x * c.first_middle, 2e-2f) << c.name;
    EXPECT_NEAR(middle.y, s.state.pointer.position.y + dir.y * c.first_middle, 2e-2f) << c.name;
  }
}

TEST(TrackerDraw, TitleAndCaptionAboveTheLabel) {
  // At age 2 the title is fully typed and the caption fully shown; at 0.65 ten letters are typed
  // and the caption is at half its alpha.
  for (const auto& [age, title, fade] : {std::tuple{2.0, "TWELVE CHARS", 1.0f}, std::tuple{0.65, "TWELVE CHA", 0.5f}}) {
    Scene s(true);
    // The caption is saved because quiet() clears it, and make_title refills the title fields
    // quiet() emptied.
    const std::string caption = s.state.pattern->caption;
    quiet(s.state);
    s.state.pattern->caption = caption;
    make_title(s.state.pattern->title_upper, s.state.pattern->title_ends, s.projects[0]);
    s.at(age);
    s.frame();
    const ScreenFeature& label = s.state.screen[0];
    Painter expected;
    expected.set_fonts(inter_fonts());
    expected.begin_frame(1.0f, {640, 400});
    const TextHalo halo{.on = 1, .colour = {0.0f, 0.0f, 0.0f, 0.7f}};
    // The expected title is style 2 at 13 points, 36 above the label's top; the caption is style 1
    // at 11 points, 20 above; both are anchored on the descent with a black halo at 0.7.
    expected.text(2, title, label.x, label.y - 36.0f, 13.0f, TEXT_START, ANCHOR_DESCENT, halo);
    const std::size_t title_end = expected.instances.size();
    expected.text(1, caption, label.x, label.y - 20.0f, 11.0f, TEXT_START, ANCHOR_DESCENT, halo);
    std::vector<PainterInstance> text;
    for (const PainterInstance& i : s.painter.instances) {
      if (i.kind[0] == KIND_GLYPH || i.kind[0] == KIND_HALO) text.push_back(i);
    }
    ASSERT_EQ(text.size(), expected.instances.size()) << age;
    for (std::size_t k = 0; k < text.size(); ++k) {
      const PainterInstance& want = expected.instances[k];
      EXPECT_EQ(text[k].kind[0], want.kind[0]) << k;
      EXPECT_NEAR(text[k].origin.x, want.origin.x, 1e-3f) << k;
      EXPECT_NEAR(text[k].origin.y, want.origin.y, 1e-3f) << k;
      EXPECT_NEAR(text[k].across.x, want.across.x, 1e-3f) << k;
      EXPECT_NEAR(text[k].down.y, want.down.y, 1e-3f) << k;
      // Only the caption instances are scaled by the fade; the title's typed letters draw at full
      // alpha.
      EXPECT_NEAR(text[k].color.w, want.color.w * (k < title_end ? 1.0f : fade), 1e-4f) << k;
    }
  }
}

TEST(TrackerDraw, MosaicOfLuminanceGlyphsAndSquares) {
  struct Case {
    float luma;
    bool bright;
    const char* glyph;  // empty: none; null: not in the test's font
    float square;       // alpha, 0 for none
  };
  // The level is floor(luma x 6) capped at 5, on 1 - luma when bright, and squares need luma above
  // 0.18 with alpha round(luma x 45) / 100. So 0.5 gives level 3 and 22.5 rounded to 0.23; bright
  // 0.2 becomes 0.8, level 4, alpha 0.36; 0.2 gives level 1, alpha 0.09; 0.1 gives nothing; 0.95
  // gives level 5, alpha 0.43.
  for (const Case& c : {Case{0.5f, false, "\u00d7", 0.23f}, Case{0.2f, true, "\u25a1", 0.36f},
                        Case{0.2f, false, "\u00b7", 0.09f}, Case{0.1f, false, "", 0.0f},
                        Case{0.9f, true, "", 0.0f}, Case{0.95f, false, nullptr, 0.43f}}) {
    Scene s(true);
    quiet(s.state);
    TrackedFeature& f = s.state.pattern->features[1];
    f.content_kind = content_mosaic;
    const std::vector<float> luma(96 * 54, c.luma);
    s.draw.media = {.luma = luma, .bright = c.bright};
    for (const double age : {2.0, 2.2}) {
      s.at(age);
      keep_visible(s.state, {0, 1});
      s.frame();
    }
    const Vec4 r = feature_frame(f, s.state.screen[1], 2.2f - f.delay);
    // One cell per started 8 points each way, as ceil(width / 8) x ceil(height / 8).
    const auto cells = static_cast<std::size_t>(std::ceil(r.z / 8.0f) * std::ceil(r.w / 8.0f));
    std::vector<PainterInstance> squares;
    for (const PainterInstance& i : s.painter.instances) {
      if (i.kind[0] == KIND_RECT && std::abs(i.across.x - 7.0f) < 1e-4f) squares.push_back(i);
    }
    const std::size_t glyphs = count_kind(s.painter, KIND_GLYPH);
    EXPECT_EQ(squares.size(), c.square > 0.0f ? cells : 0u) << c.luma;
    if (c.glyph != nullptr) {
      EXPECT_EQ(glyphs, *c.glyph != 0 ? cells : 0u) << c.luma;
    }
    if (!squares.empty()) {
      // The square's alpha carries the 0.85 the other feature instances also show.
      EXPECT_NEAR(squares[0].color.w, c.square * 0.85f, 1e-5f) << c.luma;
      // Each 7-point square sits half a point into its 8-point cell, and the next one is 8 points
      // on.
      EXPECT_NEAR(squares[0].origin.x, r.x + 0.5f, 1e-3f);
      EXPECT_NEAR(squares[0].origin.y, r.y + 0.5f, 1e-3f);
      EXPECT_NEAR(squares[1].origin.x - squares[0].origin.x, 8.0f, 1e-3f);
      EXPECT_NEAR(squares[0].down.y, 7.0f, 1e-4f);
    }
    if (c.glyph != nullptr && glyphs > 0) {  // the level's glyph at 8 points, centred in its cell
      Painter expected;
      expected.set_fonts(inter_fonts());
      expected.begin_frame(1.0f, {640, 400});
      // The glyph is drawn at 8 points with style 0, centred on the cell's centre at r + 4.
      expected.text(0, c.glyph, r.x + 4.0f, r.y + 4.0f, 8.0f, TEXT_CENTRE, ANCHOR_MIDDLE);
      ASSERT_EQ(expected.instances.size(), 1u);
      const auto first = std::find_if(s.painter.instances.begin(), s.painter.instances.end(),
                                      [](const PainterInstance& i) { return i.kind[0] == KIND_GLYPH; });
      EXPECT_NEAR(first->origin.x, expected.instances[0].origin.x, 1e-3f) << c.luma;
      EXPECT_NEAR(first->origin.y, expected.instances[0].origin.y, 1e-3f) << c.luma;
      EXPECT_NEAR(first->across.x, expected.instances[0].across.x, 1e-3f) << c.luma;
      EXPECT_NEAR(first->down.y, expected.instances[0].down.y, 1e-3f) << c.luma;
    }
  }
}

TEST(TrackerDraw, SpotlightFirstAroundAFocusedLabel) {
  Scene s;
  s.at(1.0);
  s.state.spotlight = 1.0f;
  s.frame();
  ASSERT_FALSE(s.painter.instances.empty());
  const PainterInstance& first = s.painter.instances[0];
  EXPECT_EQ(first.kind[0], KIND_SPOTLIGHT);
  EXPECT_NEAR(first.color.w, 0.78f, 1e-6f);
  // The spotlight covers the whole 640 x 400 view and darkens it at alpha 0.78.
  EXPECT_EQ(first.across.x, 640.0f);
  EXPECT_EQ(first.down.y, 400.0f);
  const ScreenFeature& label = s.state.screen[0];
  // The radius is the larger of 0.75 of the label's diagonal and 160: a 120 x 160 label has
  // diagonal 200 and 150 < 160, so its radius is 160 with an inner 72 and an outer 184.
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
  // The rings are drawn with the same model, view projection and dash clock and age 2, so an equal
  // count means nothing else was drawn.
  rings.orbit_rings(std::span<const OrbitRing>(p.rings.data(), p.ring_count),
                    {p.ring_sizes[0], p.ring_sizes[1], p.ring_sizes[2]}, s.draw.model, s.draw.view_projection, 1.0f,
                    static_cast<float>(s.state.dash_clock), 2.0f);
  EXPECT_EQ(rings.instances.size(), drawn);
  for (const TrackedFeature& f : p.features) EXPECT_EQ(f.shown, 0);  // no feature drawn, no tick
}

TEST(TrackerDraw, ExactlyOneTickPerFeaturePerPattern) {
  Scene s;
  s.state.pattern->pan = -0.25f;
  // Presenting the cassette queues a chord; clearing it leaves only the ticks drawn below.
  s.sound.events.clear();  // the pattern's chord
  std::uint32_t ticks = 0;
  // 91 frames at 1/60 s step the age from 0 to 1.5 s, past every feature's delay, and each feature
  // ticks once, when its shown flag first goes from 0 to 1.
  for (int frame = 0; frame <= 90; ++frame) {  // 1.5 s at 60 frames a second
    s.at(frame / 60.0);
    ticks += s.frame().ticks;
  }
  EXPECT_EQ(ticks, tracked_feature_count);
  ASSERT_EQ(s.sound.events.size(), tracked_feature_count);  // queued for the frame's sounds
  for (const SoundEvent& e : s.sound.events) {
    EXPECT_EQ(e.kind, SoundEvent::Tick);
    // Each tick carries the pattern's pan.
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
  // At age 1e-3 only features whose delay is below it may tick, so the expected count comes from
  // the new pattern.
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
  // A still slot gives KIND_STILL with that slot in kind[1]; a clip takes priority and gives
  // KIND_VIDEO with its bits; no media gives a black placeholder rectangle. The colour grid takes
  // pixels_layer or, with a clip, KIND_VIDEO_PIXELS.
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
    // Media kinds sort at or after KIND_STILL, and the placeholder is the only rectangle with zero
    // red, so this finds feature 1's content.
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
      // The uv maps the reel's unswollen screen rectangle into picture_rect around the label,
      // which is why uv.x is above 0 and uv.z below 1 while the content fills the larger frame.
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

TEST(TrackerDraw, PictureRectangleAroundTheLabel) {
  // A 300 x 400 label: diagonal 500, so 575 x 323.4375 points about its centre (250, 250).
  const Vec4 r = picture_rect({.visible = 1, .x = 100, .y = 50, .width = 300, .height = 400});
  EXPECT_NEAR(r.x, -37.5f, 1e-3f);
  EXPECT_NEAR(r.y, 88.28125f, 1e-3f);
  EXPECT_NEAR(r.z, 575.0f, 1e-3f);
  EXPECT_NEAR(r.w, 323.4375f, 1e-3f);
  // A zero-sized label still gives the picture a width of 1.
  EXPECT_NEAR(picture_rect({.visible = 1, .x = 10, .y = 10, .width = 0, .height = 0}).z, 1.0f, 1e-6f);
}

TEST(TrackerDraw, FeatureFramesShrinkIntoPlaceAndSwellUnderThePointer) {
  TrackedFeature f;
  f.width = 6.0f;
  f.frame_style = frame_solid;
  const ScreenFeature s{.visible = 1, .x = 100, .y = 100, .width = 10, .height = 20};
  struct Case {
    float v, hover, width;
  };
  // A 6-point-wide feature's frame is padded to 30 points; it starts at 1.25 times that, 37.5,
  // passes 33.75 at 0.07 s and settles at 30 from 0.14 s. Full hover swells it by 18 %, to 35.4.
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
    // Before 0.4 s the values are random in 0 to 2999; eight draws must give more than four
    // distinct pairs.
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
  // From 0.4 s the readouts are real: position times the scale, 100.4 x 2 = 200.8 and 50.6 x 2 =
  // 101.2, rounding to 201 and 101; with size_readout the size, 30.2 x 2 = 60.4 and 20.5 x 2 = 41,
  // gives 60 and 41.
  EXPECT_EQ(readout_values(s.state, f, screen, 0.4f, 2.0f), (std::array<int, 2>{201, 101}));
  f.size_readout = 1;
  EXPECT_EQ(readout_values(s.state, f, screen, 0.4f, 2.0f), (std::array<int, 2>{60, 41}));
  EXPECT_EQ(s.state.rng.state, before);  // real figures draw nothing
}

// The readouts' texts are the templates' with the figures "%d" writes, to the widest figures.
TEST(TrackerDraw, ReadoutTextsWriteFiguresAsPrintfDoes) {
  // INT_MIN and INT_MAX are the widest figures, and INT_MIN has no positive counterpart to negate.
  for (const int a : {0, 7, -3, 2999, 1000000, INT_MIN, INT_MAX}) {
    for (const int b : {0, -10, 45, INT_MIN}) {
      char expected[64];
      std::array<char, 40> out;
      std::snprintf(expected, sizeof expected, "w: %d  h: %d", a, b);
      EXPECT_EQ(readout_text(out, "w: ", a, "  h: ", b), expected);
      std::snprintf(expected, sizeof expected, "d: %d", a);
      EXPECT_EQ(readout_text(out, "d: ", a), expected);
    }
  }
}

TEST(TrackerDraw, TextNeedsTheFontsAndTypesTheTitle) {
  Scene bare;
  bare.at(2.0);
  bare.frame();
  EXPECT_EQ(count_kind(bare.painter, KIND_GLYPH), 0u);

  Scene s(true);
  ASSERT_TRUE(s.painter.has_fonts());
  // Clearing every flag removes the readouts, so the only glyphs are the title's and the
  // caption's.
  for (TrackedFeature& f : s.state.pattern->features) f.flag = 0;  // no readouts
  s.at(0.1);
  s.frame();
  EXPECT_EQ(count_kind(s.painter, KIND_GLYPH), 0u);  // nothing typed, caption not faded in
  s.at(0.45);
  s.frame();
  // At 0.45 s six letters are typed, each glyph with its own halo.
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
  // A mouse over the scene draws the reticle's two circles; touch input or a pointer over the
  // chrome draws none.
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
    // Each circle comes with four tick lines.
    EXPECT_EQ(count_kind(painter, KIND_LINE), c.circles * 4) << c.name;
  }
}

TEST(TrackerDraw, ReticleGrowsOverAnAddressAndShrinksWhileDragging) {
  // The radius is 7 + 4 x state: 11 over an address, 3 while dragging.
  for (const auto& [state, radius] : {std::pair{0.0f, 7.0f}, std::pair{1.0f, 11.0f}, std::pair{-1.0f, 3.0f}}) {
    Painter painter;
    painter.begin_frame(2.0f, {640, 400});
    draw_reticle(painter, {100, 50}, state, 0.0);
    // A dark circle and its four ticks, then a light circle and its four, ten in all.
    ASSERT_EQ(painter.instances.size(), 10u);
    const PainterInstance& dark = painter.instances[0];
    EXPECT_EQ(dark.kind[0], KIND_CIRCLE);
    // Painter parameters are in pixels, so at scale 2 a 7-point radius reads 14.
    EXPECT_NEAR(dark.parameters.x, radius * 2.0f, 1e-4f);  // pixels at scale 2
    EXPECT_NEAR(dark.parameters.y, 6.0f, 1e-4f);
    EXPECT_NEAR(dark.color.w, 0.7f * 0.95f, 1e-6f);
    const PainterInstance& light = painter.instances[5];
    EXPECT_EQ(light.kind[0], KIND_CIRCLE);
    EXPECT_NEAR(light.color.w, 0.85f * 0.95f, 1e-6f);
    // The first tick starts 2 + 2 s+ beyond the ring, pointing along +x at clock 0.
    const PainterInstance& tick = painter.instances[6];
    // The tick starts 2 points beyond the ring plus 2 more per unit of positive state, and it is 5
    // points long plus 2 per unit of negative state, so dragging lengthens it to 7.
    EXPECT_NEAR(tick.origin.x / 2.0f, 100.0f + radius + 2.0f * std::max(state, 0.0f) + 2.0f, 1e-3f);
    EXPECT_NEAR(std::hypot(tick.across.x, tick.across.y) / 2.0f, 5.0f - 2.0f * std::min(state, 0.0f), 1e-3f);
  }
}

// The luminance mosaic alone: one glyph and one square per 8-point cell, and only the cells the
// window can show, however far the feature's rectangle reaches.
struct MosaicScene {
  std::vector<PileBox> boxes{front_box()};
  std::vector<Project> projects{{.client = "Atelier Nord", .date = "2021", .id = "a", .name = "Mosaic",
                                 .url = "https://example.org"}};
  // Luma 0.5 gives level 3 glyphs and squares of alpha round(22.5) / 100 = 0.23.
  std::vector<float> luma = std::vector<float>(96 * 54, 0.5f);  // level 3, squares of alpha 0.23
  TrackerState state;
  SoundControls sound;
  Painter painter;
  TrackerDraw draw;
  CameraOutputs camera;

  MosaicScene() {
    Vec2 smoothed{};
    update_camera(camera, smoothed, {.dt = 0.0f, .render_width = 640, .render_height = 400});
    present_cassette(state, PickCandidate{0, 0.0}, boxes, projects, sound);
    draw.model = presented_model(boxes[0], 0.0, 0.0f);
    draw.view_projection = camera.view_projection;
    draw.media.luma = luma;
    // One font only, style 0, enough for the mosaic's glyphs and the title.
    if (const auto inter = tessarin::find_asset("fonts/Inter.ttf")) {
      std::vector<PainterFont> fonts;
      if (auto font = PainterFont::parse(*inter, 0)) fonts.push_back(std::move(*font));
      painter.set_fonts(std::move(fonts));
    }
    for (TrackedFeature& f : state.pattern->features) {
      f.content_kind = content_none;
      f.frame_style = frame_solid;
      f.marks = f.cross = f.flag = 0;
    }
    state.pattern->features[1].content_kind = content_mosaic;
    // At 200 points the feature is too wide to be padded, so its frame follows the rectangle given
    // in draw_over.
    state.pattern->features[1].width = 200.0f;  // no minimum frame size
    state.panel_clock = state.pattern->start + 2.0;
    project_features(state, boxes[0], {.view_projection = camera.view_projection, .eye = camera.eye, .width = 640,
                                       .height = 400});
  }
  // The mosaic's squares and glyphs with feature 1 over `rect`.
  std::pair<std::vector<PainterInstance>, std::size_t> draw_over(Vec4 rect) {
    // The screen rectangle is overwritten directly, without reprojecting, so any rectangle can be
    // tried.
    state.screen[1] = {.visible = 1, .x = rect.x, .y = rect.y, .width = rect.z, .height = rect.w};
    painter.begin_frame(1.0f, {640, 400});
    draw_tracker(painter, state, draw, sound);
    std::vector<PainterInstance> squares;
    std::size_t glyphs = 0;
    for (const PainterInstance& i : painter.instances) {
      // Only the mosaic draws 7 x 7 rectangles, so the size identifies its squares.
      if (i.kind[0] == KIND_RECT && i.across.x == 7.0f && i.down.y == 7.0f) squares.push_back(i);
      if (i.kind[0] == KIND_GLYPH) ++glyphs;
    }
    return {squares, glyphs};
  }
};

TEST(TrackerMosaic, OneSquareAndOneGlyphPerCellOfTheRectangle) {
  MosaicScene s;
  ASSERT_TRUE(s.painter.has_fonts());
  // An empty rectangle draws no cells, so its glyph count is the title's and caption's alone,
  // subtracted below.
  const std::size_t title_glyphs = s.draw_over({100, 100, 0, 0}).second;  // an empty rectangle: no cells
  EXPECT_TRUE(s.draw_over({100, 100, 0, 0}).first.empty());
  // 41 x 20 points: 6 columns (the last one partly outside) and 3 rows.
  const auto [squares, glyphs] = s.draw_over({100.5f, 60.0f, 41.0f, 20.0f});
  ASSERT_EQ(squares.size(), 18u);
  EXPECT_EQ(glyphs - title_glyphs, 18u);
  EXPECT_FLOAT_EQ(squares.front().origin.x, 100.5f + 0.5f);  // centred in the first cell
  EXPECT_FLOAT_EQ(squares.front().origin.y, 60.5f);
  EXPECT_FLOAT_EQ(squares.back().origin.x, 100.5f + 40.0f + 0.5f);
  EXPECT_FLOAT_EQ(squares.back().origin.y, 76.5f);
}

TEST(TrackerMosaic, ARectangleFarBeyondTheWindowDrawsOnlyTheCellsTheWindowShows) {
  MosaicScene s;
  const std::size_t title_glyphs = s.draw_over({100, 100, 0, 0}).second;
  // A corner just in front of the camera, then a rectangle so far out that adding a cell's 8
  // points to its edge changes nothing (the second stops at the first failure).
  for (const Vec4 rect : {Vec4{-2003.0f, -1201.0f, 4500.0f, 3000.0f}, Vec4{-1e30f, -1e30f, 3e30f, 3e30f}}) {
    const auto [squares, glyphs] = s.draw_over(rect);
    // The window holds 80 x 50 cells; at most two more columns and rows on each side.
    ASSERT_GE(squares.size(), 80u * 50u);
    ASSERT_LE(squares.size(), 84u * 54u);
    EXPECT_EQ(glyphs - title_glyphs, squares.size());
    // The whole window is covered.
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (const PainterInstance& q : squares) {
      left = std::min(left, q.origin.x);
      top = std::min(top, q.origin.y);
      right = std::max(right, q.origin.x + 7.0f);
      bottom = std::max(bottom, q.origin.y + 7.0f);
    }
    EXPECT_LE(left, 0.5f);
    EXPECT_LE(top, 0.5f);
    EXPECT_GE(right, 639.5f);
    EXPECT_GE(bottom, 399.5f);
  }
}

// The mosaic drawn cell by cell through the painter's general operations.
void mosaic_by_cells(Painter& painter, Vec4 r, Vec4 picture, const TrackerMedia& media, MosaicGlyphs& glyphs) {
  // The reference uses the same visible_walk bounds, so only the per-cell work is compared with
  // draw_mosaic.
  const auto [y_from, y_end] = visible_walk(r.y, r.w, painter.size.y);
  const auto [x_from, x_end] = visible_walk(r.x, r.z, painter.size.x);
  for (float y = y_from; y < y_end; y += 8.0f) {
    for (float x = x_from; x < x_end; x += 8.0f) {
      const Vec2 c{x + 4.0f, y + 4.0f};
      // Cell centres are clamped into the picture, and column and row are capped at 95 and 53 so
      // that u or v of exactly 1 stays inside the 96 x 54 grid.
      const float u = std::clamp((c.x - picture.x) / picture.z, 0.0f, 1.0f);
      const float v = std::clamp((c.y - picture.y) / picture.w, 0.0f, 1.0f);
      const auto column = std::min(static_cast<std::size_t>(u * 96), std::size_t{95});
      const auto row = std::min(static_cast<std::size_t>(v * 54), std::size_t{53});
      // Out-of-range luminance is clamped before inverting, so -0.25 and 1.75 read as 0 and 1.
      float luma = std::clamp(media.luma[row * 96 + column], 0.0f, 1.0f);
      if (media.bright) luma = 1.0f - luma;
      const auto level = std::min(static_cast<std::size_t>(luma * 6.0f), std::size_t{5});
      if (level > 0) painter.draw_text(glyphs.level(painter, level), c.x, c.y, TEXT_CENTRE, ANCHOR_MIDDLE);
      if (luma > 0.18f) {
        // Rounding luma x 45 sends halves away from zero, e.g. 0.5 to 23 and an alpha of 0.23.
        const float alpha = std::round(luma * 45.0f) / 100.0f;
        painter.rect({c.x - 3.5f, c.y - 3.5f, 7.0f, 7.0f}, {236.0f / 255.0f, 236.0f / 255.0f, 236.0f / 255.0f, alpha});
      }
    }
  }
}

TEST(TrackerMosaic, CellsMatchTheGeneralTextAndRectanglePushes) {
  // Levels' edges, the squares' threshold, halves of luma x 45 and values outside 0..1.
  std::vector<float> awkward = {0.0f, 1.0f, 0.18f, std::nextafter(0.18f, 1.0f), 0.5f, -0.25f, 1.75f, 0.999f};
  for (int k = 1; k < 6; ++k) {
    awkward.push_back(static_cast<float>(k) / 6.0f);
    awkward.push_back(std::nextafter(static_cast<float>(k) / 6.0f, 0.0f));
  }
  for (int k = 9; k < 90; k += 2) awkward.push_back(static_cast<float>(k) / 90.0f);
  std::vector<float> luma(96 * 54);
  // Stepping the index by 7 and shifting each row keeps neighbouring cells and rows on different
  // values.
  for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = awkward[(i * 7 + i / 96) % awkward.size()];
  struct Case {
    Vec2 viewport;
    float scale;
    Vec4 rect;
    Vec4 picture;
    bool bright;
    Vec4 clip;
    float opacity;
    std::size_t lent = 0;  // records of lent storage the list starts in, outgrown by the mosaic
  };
  const Vec4 none{-1e9f, -1e9f, 1e9f, 1e9f};
  for (const Case& c : {
           // Partly off the top left, the picture bigger than the rectangle.
           Case{{640, 400}, 1.0f, {-13.3f, -21.7f, 200.0f, 150.0f}, {-50, -30, 400, 225}, false, none, 0.85f},
           // Partly off the bottom right at a fractional scale, inverted, clipped and faint.
           Case{{640, 400}, 1.5f, {590.2f, 350.6f, 120.0f, 90.0f}, {300, 200, 500, 281}, true, {10, 20, 600, 380},
                0.3f},
           // Wider than a block of columns.
           Case{{2400, 120}, 0.75f, {-101.0f, 10.5f, 2600.0f, 40.0f}, {-200, 0, 2900, 1631}, true, none, 1.0f},
           // Starting in lent storage that runs out in a row.
           Case{{640, 400}, 1.0f, {-13.3f, -21.7f, 200.0f, 150.0f}, {-50, -30, 400, 225}, false, none, 0.85f, 301},
           // Far beyond the viewport on every side.
           Case{{320, 200}, 1.25f, {-1e30f, -1e30f, 3e30f, 3e30f}, {0, 0, 320, 180}, false, none, 0.6f},
           // Nothing shows, but the glyphs are resolved as the cells ask for them.
           Case{{640, 400}, 1.0f, {20.0f, 20.0f, 100.0f, 60.0f}, {0, 0, 160, 90}, false, none, 0.0f},
       }) {
    const TrackerMedia media{.luma = luma, .bright = c.bright};
    std::array<Painter, 2> painters;
    std::array<std::vector<PainterInstance>, 2> lent{std::vector<PainterInstance>(c.lent),
                                                     std::vector<PainterInstance>(c.lent)};
    for (std::size_t k = 0; k < 2; ++k) {
      Painter& p = painters[k];
      p.set_fonts(inter_fonts());
      p.begin_frame(c.scale, c.viewport);
      // Both lists start in separate but equal external storage, so the comparison also covers a
      // list outgrowing it mid-mosaic.
      p.instances.use(lent[k]);
      // One record already in the list makes both mosaics append after existing content rather
      // than from index 0.
      p.instances.push_back({});  // drawn after what is there
      p.clip = c.clip;
      p.opacity = c.opacity;
    }
    MosaicGlyphs glyphs, by_cells_glyphs;
    draw_mosaic(painters[0], c.rect, c.picture, media, glyphs);
    mosaic_by_cells(painters[1], c.rect, c.picture, media, by_cells_glyphs);
    const auto& [fast, general] = std::tie(painters[0].instances, painters[1].instances);
    // Equal pending uploads show both ways resolved the same glyphs, even when zero opacity draws
    // nothing.
    EXPECT_EQ(painters[0].pending_uploads.size(), painters[1].pending_uploads.size()) << c.scale;
    ASSERT_EQ(fast.size(), general.size()) << c.scale;
    // Both lists must agree on whether they still live in their lent storage after drawing.
    EXPECT_EQ(fast.in(lent[0]), general.in(lent[1])) << c.scale;
    if (c.lent > 0) {
      EXPECT_GT(general.size(), c.lent);
    }
    EXPECT_GT(general.size(), c.opacity > 0.0f ? 50u : 0u) << c.scale;
    for (std::size_t i = 0; i < fast.size(); ++i) {
      // Byte equality holds the fast path to exactly what the general text and rect calls would
      // push, padding included.
      ASSERT_EQ(std::memcmp(&fast[i], &general[i], sizeof(PainterInstance)), 0) << c.scale << " instance " << i;
    }
  }
}

}  // namespace
}  // namespace portfolio
