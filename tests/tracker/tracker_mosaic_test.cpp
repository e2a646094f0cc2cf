// The luminance mosaic of a tracked feature: one glyph and one square per 8-point cell, and only
// the cells the window can show, however far the feature's rectangle reaches.
#include <gtest/gtest.h>

#include <algorithm>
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

struct MosaicScene {
  std::vector<PileBox> boxes{front_box()};
  std::vector<Project> projects{{.client = "Atelier Nord", .date = "2021", .id = "a", .name = "Mosaic",
                                 .url = "https://example.org"}};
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
    state.pattern->features[1].width = 200.0f;  // no minimum frame size
    state.panel_clock = state.pattern->start + 2.0;
    project_features(state, boxes[0], {.view_projection = camera.view_projection, .eye = camera.eye, .width = 640,
                                       .height = 400});
  }
  // The mosaic's squares and glyphs with feature 1 over `rect`.
  std::pair<std::vector<PainterInstance>, std::size_t> draw_over(Vec4 rect) {
    state.screen[1] = {.visible = 1, .x = rect.x, .y = rect.y, .width = rect.z, .height = rect.w};
    painter.begin_frame(1.0f, {640, 400});
    draw_tracker(painter, state, draw, sound);
    std::vector<PainterInstance> squares;
    std::size_t glyphs = 0;
    for (const PainterInstance& i : painter.instances) {
      if (i.kind[0] == KIND_RECT && i.across.x == 7.0f && i.down.y == 7.0f) squares.push_back(i);
      if (i.kind[0] == KIND_GLYPH) ++glyphs;
    }
    return {squares, glyphs};
  }
};

TEST(TrackerMosaic, OneSquareAndOneGlyphPerCellOfTheRectangle) {
  MosaicScene s;
  ASSERT_TRUE(s.painter.has_fonts());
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

}  // namespace
}  // namespace portfolio
