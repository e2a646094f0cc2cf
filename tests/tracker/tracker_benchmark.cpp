// The tracker's drawing into the painter's instance list, timed per frame and per instance: the
// whole pattern over a presented cassette in a 1440 x 900 view, and its costliest pieces (the
// orbit rings, a glyph mosaic, texts with their halo) on their own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "assets.hpp"
#include "classes/tracker_draw.hpp"
#include "classes/view.hpp"

namespace portfolio {
namespace {

// Parses the same Inter face three times so the painter has a font for each style index drawn here
// (0 for mosaic glyphs, 1 and 2 for the texts); when the asset is not found the list stays empty.
std::vector<PainterFont> inter_fonts() {
  std::vector<PainterFont> fonts;
  const auto inter = tessarin::find_asset("fonts/Inter.ttf");
  for (int i = 0; i < 3 && inter; ++i) {
    if (auto font = PainterFont::parse(*inter, 0)) fonts.push_back(std::move(*font));
  }
  return fonts;
}

// A luminance grid with every mosaic level in it, changing from cell to cell.
std::vector<float> varied_luma() {
  // One value per cell of the 96 x 54 luminance grid the mosaic samples.
  std::vector<float> luma(96 * 54);
  std::uint32_t x = 12345;
  for (float& v : luma) {
    // A linear congruential step; the top 24 bits divided by 2^24 give a value in [0, 1), so
    // neighbouring cells land on different mosaic levels and squares rather than one repeated
    // level.
    x = x * 1664525u + 1013904223u;
    v = static_cast<float>(x >> 8) / 16777216.0f;
  }
  return luma;
}

// A presented front-facing cassette at `age` seconds into its pattern, every feature showing,
// its contents drawn with a picture's luminance.
struct Frame {
  static constexpr float width = 1440.0f, height = 900.0f;
  std::vector<PileBox> boxes;
  std::vector<Project> projects{{.client = "Atelier Nord", .date = "2021", .id = "a", .name = "Twelve Chars",
                                 .url = "https://example.org"}};
  std::vector<float> luma = varied_luma();
  TrackerState state;
  Painter painter;
  CameraOutputs camera;
  TrackerDraw draw;
  SoundControls sound;

  // The order matters: the camera must run before its view_projection is copied, present_cassette
  // must fill state.pattern before it is read, and the fonts must be set before
  // prepare_tracker_text. panel_clock is set from the pattern's start so that project_features
  // sees the cassette `age` seconds in.
  explicit Frame(double age) {
    PileBox box;
    box.placement = translation(0.0, 0.12, 0.0);
    box.box.centre = {0.0, 0.12, 0.0};
    box.box.axes = {Vec3d{1, 0, 0}, Vec3d{0, 1, 0}, Vec3d{0, 0, 1}};
    box.box.half_extents = case_half_extents;
    boxes.push_back(box);
    Vec2 smoothed{};
    update_camera(camera, smoothed, {.dt = 0.0f, .render_width = 1440, .render_height = 900});
    present_cassette(state, PickCandidate{0, 0.0}, boxes, projects, sound);
    draw.model = presented_model(boxes[0], 0.0, 0.0f);
    draw.view_projection = camera.view_projection;
    draw.media.luma = luma;
    painter.set_fonts(inter_fonts());
    painter.begin_frame(1.0f, {width, height});
    prepare_tracker_text(painter, projects);
    state.opacity = 1.0f;
    state.panel_clock = state.pattern->start + age;
    project_features(state, boxes[0], {.view_projection = camera.view_projection, .eye = camera.eye,
                                       .width = width, .height = height});
  }
};

// kIsIterationInvariantRate divides instances times iterations by the elapsed time, and kInvert
// turns that rate into seconds per instance.
void per_instance(benchmark::State& run, std::size_t instances) {
  run.counters["instances"] = static_cast<double>(instances);
  run.counters["per instance"] = benchmark::Counter(static_cast<double>(instances),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_TrackerPattern(benchmark::State& run) {
  Frame f(3.0);
  // begin_frame starts each iteration on an empty list, so the size read after the loop is one
  // frame's instances.
  for (auto _ : run) {
    f.painter.begin_frame(1.0f, {Frame::width, Frame::height});
    draw_tracker(f.painter, f.state, f.draw, f.sound);
    benchmark::DoNotOptimize(f.painter.instances.data());
  }
  per_instance(run, f.painter.instances.size());
}
BENCHMARK(BM_TrackerPattern)->Unit(benchmark::kMicrosecond);

void BM_OrbitRings(benchmark::State& run) {
  Frame f(3.0);
  const TrackerPattern& p = *f.state.pattern;
  // Only the first ring_count entries of the pattern's ring array are live.
  const std::span<const OrbitRing> rings(p.rings.data(), p.ring_count);
  for (auto _ : run) {
    f.painter.begin_frame(1.0f, {Frame::width, Frame::height});
    f.painter.orbit_rings(rings, {p.ring_sizes[0], p.ring_sizes[1], p.ring_sizes[2]}, f.draw.model,
                          f.draw.view_projection, 1.0f, 1.5f, 3.0f);
    benchmark::DoNotOptimize(f.painter.instances.data());
  }
  per_instance(run, f.painter.instances.size());
}
BENCHMARK(BM_OrbitRings)->Unit(benchmark::kMicrosecond);

void BM_Mosaic(benchmark::State& run) {
  Frame f(3.0);
  const Vec4 picture{400.0f, 250.0f, 640.0f, 360.0f};
  for (auto _ : run) {
    f.painter.begin_frame(1.0f, {Frame::width, Frame::height});
    f.painter.opacity = 0.85f;
    MosaicGlyphs glyphs;
    // The fractional origin keeps cells off whole points. With 8-point cells the 240 x 120 case
    // walks 30 x 15 = 450 cells and the 60 x 30 case ceil(7.5) x ceil(3.75) = 8 x 4 = 32. The
    // MosaicGlyphs is made inside the loop, so each iteration also pays for resolving its glyphs.
    draw_mosaic(f.painter, {500.3f, 300.7f, static_cast<float>(run.range(0)), static_cast<float>(run.range(1))},
                picture, f.draw.media, glyphs);
    benchmark::DoNotOptimize(f.painter.instances.data());
  }
  per_instance(run, f.painter.instances.size());
}
BENCHMARK(BM_Mosaic)->Args({240, 120})->Args({60, 30})->Unit(benchmark::kMicrosecond);

// A readout, a title and a caption (with a character outside the first 256), each with its halo.
void BM_Text(benchmark::State& run) {
  // The caption mixes a character below 256 with one above it, so the timing covers both paths of
  // glyph lookup.
  static constexpr struct {
    std::uint16_t style;
    float size;
    std::string_view text;
  } texts[] = {{1, 11.0f, "x: 1234  y: 567"},
               {2, 13.0f, "TWELVE CHARS"},
               {1, 11.0f, "Atelier Nord  \u00b7  2021  \u00b7  example.org  \u2197"}};
  // The benchmark argument indexes this table; DenseRange(0, 2) runs each text once.
  const auto& t = texts[static_cast<std::size_t>(run.range(0))];
  Frame f(3.0);
  for (auto _ : run) {
    f.painter.begin_frame(1.0f, {Frame::width, Frame::height});
    f.painter.text(t.style, t.text, 700.3f, 400.6f, t.size, TEXT_START, ANCHOR_MIDDLE,
                   {.on = 1, .colour = {0.0f, 0.0f, 0.0f, 0.7f}});
    benchmark::DoNotOptimize(f.painter.instances.data());
  }
  per_instance(run, f.painter.instances.size());
}
BENCHMARK(BM_Text)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace portfolio

BENCHMARK_MAIN();
