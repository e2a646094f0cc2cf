// The tracker's drawing: every frame the presented cassette's pattern becomes painter instances
// over the scene: the spotlight around a focused label, the orbit rings, the constellation, the
// feature frames with their contents (picture, clip, colour grid, glyph mosaic), marks, crosses
// and readouts, the dashed link from the pointer to the nearest feature, the typed-in title with
// its caption, and the reticle that stands in for the system cursor over the scene.
//
// Threading: main thread only. Errors: none; text draws nothing until the painter has its fonts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "classes/media_cache.hpp"
#include "classes/painter.hpp"
#include "classes/tracker_pattern.hpp"

namespace portfolio {

// The presented project's media as the tracker draws it.
struct TrackerMedia {
  std::span<const float> luma;              // 54 x 96 luminance grid, or empty
  bool bright = false;                      // mosaic levels are inverted for a bright picture
  std::optional<std::uint32_t> still_layer; // the still slot holding the project's picture
  bool video = false;                       // its clip's frame is the one in the video textures
  std::uint32_t video_bits = 0;             // colour matrix bits of that frame
  std::uint32_t pixels_layer = 0;           // its layer of the colour grids (the project index)
};

// What the cache holds for `project` (an index outside the cache gives no media).
TrackerMedia tracker_media(const MediaCache& cache, std::uint64_t project);

struct TrackerDraw {
  Mat4 model = Mat4::identity();            // the presented cassette's model matrix
  Mat4 view_projection = Mat4::identity();
  TrackerMedia media;
};

// The number of features drawn for the first time this frame (one tick each).
struct TrackerDrawn {
  std::uint32_t ticks = 0;
};

// Draws the pattern of `state` (when it has one with an opacity above 0) and then the reticle
// (while the pointer is tracked). Marks first showings, flashes and random readouts in `state`;
// each first showing queues a tick in `sound`.
TrackerDrawn draw_tracker(Painter& painter, TrackerState& state, const TrackerDraw& draw, SoundControls& sound);

// Caches, at the painter's current scale, every glyph and kerning pair the tracker's texts can
// show: the titles and captions of `projects`, the readouts' numbers and the mosaic marks. Run
// once fonts arrive and whenever the scale changes, so drawing the tracker allocates nothing.
void prepare_tracker_text(Painter& painter, std::span<const Project> projects);

// Pieces of the drawing, exposed for their own tests.
// The mosaic's ramp glyphs, each resolved once a frame when first drawn: every cell then only
// pushes its instances.
struct MosaicGlyphs {
  std::array<ResolvedText, 6> levels{};
  std::array<bool, 6> resolved{};
  const ResolvedText& level(Painter& painter, std::size_t level);
};
// Where a walk of `length` from `start` in 8-point mosaic cells stops being visible in a viewport
// of `extent` (logical units): the first cell it needs (at most two cells before 0, on the walk's
// grid) and the end (one cell past the extent). A cell that far out draws nothing on screen.
std::array<float, 2> visible_walk(float start, float length, float extent);
// The luminance mosaic of `media` in the frame `r` (logical units) with the picture laid over
// `picture`: per 8-point cell the viewport can show, the glyph of the cell's level and a square.
void draw_mosaic(Painter& painter, Vec4 r, Vec4 picture, const TrackerMedia& media, MosaicGlyphs& glyphs);
Vec4 picture_rect(const ScreenFeature& label);
// The frame of a feature `v` seconds after it first showed, with the pointer's nearness `hover`.
Vec4 feature_frame(const TrackedFeature& feature, const ScreenFeature& screen, float v);
// The flicker of a feature's first 0.14 s and of its flashes: 1.0 or 0.3.
float feature_flicker(double clock, float v, double flash_until);
void draw_reticle(Painter& painter, Vec2 pointer, float reticle, double clock);
// The two figures of a feature's readout (pixels at `scale`): random for its first 0.4 s, drawn
// from the pattern's generator, then its size or its position.
std::array<int, 2> readout_values(TrackerState& state, const TrackedFeature& feature, const ScreenFeature& screen,
                                  float v, float scale);
// A readout's text in `out`: `first` and a, then `second` and b unless `second` is empty, the
// figures written as "%d" writes them.
std::string_view readout_text(std::array<char, 40>& out, std::string_view first, int a, std::string_view second = {},
                              int b = 0);

}  // namespace portfolio
