// [SECTION] media of the presented project
// [SECTION] frame pieces: picture rectangle, feature frames, flicker
// [SECTION] feature contents, frames, marks and readouts
// [SECTION] the pattern: spotlight, rings, constellation, features, link, title
// [SECTION] reticle
#include "classes/tracker_draw.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace portfolio {

namespace {

constexpr Vec4 light{236.0f / 255.0f, 236.0f / 255.0f, 236.0f / 255.0f, 0.85f};
constexpr Vec4 dark{0.0f, 0.0f, 0.0f, 0.7f};
constexpr TextHalo halo{.on = 1, .colour = dark};
constexpr float frame_dashes[] = {3.0f, 3.0f};
constexpr float link_dashes[] = {2.0f, 3.0f};
constexpr std::size_t luma_columns = 96;
constexpr std::size_t luma_rows = 54;
constexpr float mosaic_cell = 8.0f;  // the mosaic's cell, points
// The mosaic's glyph for each luminance level; level 0 draws nothing.
constexpr std::array<std::string_view, 6> mosaic_ramp = {"", "\u00b7", "/", "\u00d7", "\u25a1", "\u25a3"};

Vec2 centre_of(const ScreenFeature& s) { return {s.x + s.width * 0.5f, s.y + s.height * 0.5f}; }

// Whole pixels of a length or position in points, for readouts.
int pixels_of(float points, float scale) { return saturate_cast<int>(std::round(points * scale)); }

// The part of the picture (laid over `picture`) under `r`.
Vec4 uv_under(Vec4 r, Vec4 picture) {
  return {(r.x - picture.x) / picture.z, (r.y - picture.y) / picture.w, (r.x + r.z - picture.x) / picture.z,
          (r.y + r.w - picture.y) / picture.w};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] media of the presented project

TrackerMedia tracker_media(const MediaCache& cache, std::uint64_t project) {
  TrackerMedia media;
  if (project >= cache.analyses.size()) return media;
  const ProjectAnalysis& analysis = cache.analyses[project];
  if (analysis.luma.size() >= luma_columns * luma_rows) media.luma = analysis.luma;
  media.bright = analysis.bright != 0;
  media.still_layer = cache.still_slot(project);
  media.pixels_layer = static_cast<std::uint32_t>(project);
  if (const OpenClip* clip = cache.open_clip(project)) {
    media.video = cache.video_project == project && cache.focused_video == project;
    media.video_bits = clip->colour_bits();
  }
  return media;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] frame pieces: picture rectangle, feature frames, flicker

Vec4 picture_rect(const ScreenFeature& label) {
  const Vec2 c = centre_of(label);
  const float width = std::max(1.15f * std::hypot(label.width, label.height), 1.0f);
  const float height = width * 1080.0f / 1920.0f;
  return {c.x - width * 0.5f, c.y - height * 0.5f, width, height};
}

Vec4 feature_frame(const TrackedFeature& f, const ScreenFeature& s, float v) {
  float width = s.width, height = s.height;
  if (f.width < 80.0f && f.frame_style != frame_faint) {
    width = std::max(width, 30.0f);
    height = std::max(height, 30.0f);
  }
  const float grow = (1.25f - 0.25f * std::min(v / 0.14f, 1.0f)) * (1.0f + 0.18f * f.hover);
  width *= grow;
  height *= grow;
  const Vec2 c = centre_of(s);
  return {c.x - width * 0.5f, c.y - height * 0.5f, width, height};
}

float feature_flicker(double clock, float v, double flash_until) {
  if (!(v < 0.14f) && !(clock < flash_until)) return 1.0f;
  const double tick = std::floor(clock * 40.0);
  return std::fmod(tick, 2.0) != 0.0 ? 1.0f : 0.3f;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] feature contents, frames, marks and readouts

const ResolvedText& MosaicGlyphs::level(Painter& painter, std::size_t level) {
  if (!resolved[level]) {
    levels[level] = painter.resolve_text(0, mosaic_ramp[level], 8.0f);
    resolved[level] = true;
  }
  return levels[level];
}

std::array<float, 2> visible_walk(float start, float length, float extent) {
  float from = start;
  if (start < -2.0f * mosaic_cell) {
    const double k = std::ceil((-2.0 * mosaic_cell - start) / mosaic_cell);
    from = static_cast<float>(start + k * mosaic_cell);
    // Far out, floats are coarser than a cell and the grid's phase is lost anyway.
    if (!(from >= -3.0f * mosaic_cell && from <= 0.0f)) from = -2.0f * mosaic_cell;
  }
  return {from, std::min(start + length, extent + mosaic_cell)};
}

namespace {

// What the cells of one column share, for a block of consecutive columns of the walk: filled per
// block, and per glyph level when the level first shows in the block.
struct MosaicColumns {
  static constexpr std::size_t capacity = 256;
  std::size_t count = 0;
  std::array<float, capacity> centre;            // the cells' centre x, logical units
  std::array<std::uint8_t, capacity> luma_column;
  std::array<float, capacity> square_x;          // the square's left edge, pixels
  std::array<bool, 6> level_filled;
  std::array<std::array<float, capacity>, 6> pen;    // per level: the run's pen start, pixels
  std::array<std::array<float, capacity>, 6> first;  // per level: its first glyph's left edge, pixels
};

}  // namespace

// Per cell of the walk, row by row: the level's glyph run centred on the cell (as
// `Painter::draw_text` places it) and, above 0.18, a square of alpha round(luma x 45) / 100 (as
// `Painter::rect` pushes it). What a row or a column shares is worked out once for it, so a cell
// only reads its luminance and copies out its instances.
//
// The level changes from cell to cell, so a cell that tested what to push would mispredict often.
// Instead a cell writes its glyph and its square into the list's spare room unconditionally and
// counts each as pushed or not by a 0 or 1 (the square by its own test, the glyph by its level's).
// A level not ready for that (before it first shows, before its columns are filled, with more
// than one glyph) and a row without room for two instances per cell take the cell by pushes.
void draw_mosaic(Painter& painter, Vec4 r, Vec4 picture, const TrackerMedia& media, MosaicGlyphs& glyphs) {
  if (media.luma.empty()) return;
  const auto [y_from, y_end] = visible_walk(r.y, r.w, painter.size.y);
  const auto [x_from, x_end] = visible_walk(r.x, r.z, painter.size.x);
  const float s = painter.scale;
  const float opacity = painter.opacity;
  const bool glyphs_shown = 1.0f * opacity > 0.0f;
  InstanceList<PainterInstance>& out = painter.instances;
  const PainterInstance square{.origin = {},
                               .across = Vec2{7.0f, 0.0f} * s,
                               .down = Vec2{0.0f, 7.0f} * s,
                               .uv = {},
                               .color = {light.x, light.y, light.z, 0.0f},
                               .clip = painter.clip,
                               .parameters = {},
                               .kind = {KIND_RECT, 0}};
  // Per level, once it shows: its run (null when it draws nothing), the offset of its baseline
  // from the cell centre, the row's baseline and its glyph instances but for their origin.
  std::array<const ResolvedText*, 6> runs{};
  std::array<bool, 6> seen{};
  std::array<float, 6> middle{}, baseline{};
  std::array<std::array<PainterInstance, ResolvedText::capacity>, 6> marks{};
  MosaicColumns columns;
  // Per level, what a cell of the row and block in hand writes without a test: its glyph's left
  // edges by column and top, whether the glyph counts (0 or 1), and whether the level is ready.
  struct LevelCells {
    const float* x = nullptr;
    float y = 0.0f;
    std::uint8_t pushed = 0;
    bool ready = false;
  };
  std::array<LevelCells, 6> cells{};

  const auto fill_columns = [&](float x) {
    columns.count = 0;
    columns.level_filled = {};
    for (; x < x_end && columns.count < MosaicColumns::capacity; x += mosaic_cell) {
      const float cx = x + 4.0f;
      const float u = std::clamp((cx - picture.x) / picture.z, 0.0f, 1.0f);
      columns.centre[columns.count] = cx;
      columns.luma_column[columns.count] =
          static_cast<std::uint8_t>(std::min(static_cast<std::size_t>(u * luma_columns), luma_columns - 1));
      columns.square_x[columns.count] = (cx - 3.5f) * s;
      ++columns.count;
    }
    return x;
  };
  const auto fill_level = [&](std::size_t level) {
    const ResolvedText& run = *runs[level];
    const RunGlyph& g = run.glyphs[0];
    for (std::size_t k = 0; k < columns.count; ++k) {
      const float x0 = round_half_away(columns.centre[k] * s - run.width / 2.0f);
      columns.pen[level][k] = x0;
      columns.first[level][k] = round_half_away(x0 + g.kerning) + g.slot->offset[0];
    }
    columns.level_filled[level] = true;
  };
  // The first showing of a level: resolved in the order the cells first ask for it.
  const auto show_level = [&](std::size_t level, float cy) {
    seen[level] = true;
    const ResolvedText& run = glyphs.level(painter, level);
    if (!run.resolved || run.count == 0 || !glyphs_shown) return;
    runs[level] = &run;
    middle[level] = (run.ascent + run.descent) / 2.0f;
    baseline[level] = round_half_away(cy * s + middle[level]);
    for (std::size_t j = 0; j < run.count; ++j) {
      const GlyphSlot& slot = *run.glyphs[j].slot;
      marks[level][j] = PainterInstance{.origin = {},
                                        .across = {slot.width, 0.0f},
                                        .down = {0.0f, slot.height},
                                        .uv = {slot.uv[0], slot.uv[1], slot.uv[2], slot.uv[3]},
                                        .color = {1.0f, 1.0f, 1.0f, 1.0f * opacity},
                                        .clip = painter.clip,
                                        .parameters = {},
                                        .kind = {KIND_GLYPH, 0}};
    }
  };
  // After a change of row, block or level: what the cells write for `level`. A level that draws
  // nothing points at any filled column values.
  const auto ready_level = [&](std::size_t level) {
    const ResolvedText* run = runs[level];
    LevelCells& c = cells[level];
    c = {.x = columns.centre.data()};
    c.ready = level == 0 || (seen[level] && (run == nullptr || (run->count == 1 && columns.level_filled[level])));
    if (run != nullptr && c.ready) {
      const GlyphSlot& slot = *run->glyphs[0].slot;
      c = {.x = columns.first[level].data(),
           .y = baseline[level] + slot.offset[1],
           .pushed = slot.placed,
           .ready = true};
    }
  };
  const auto cell_luma = [&](const float* luma_row, std::size_t k) {
    const float luma = std::clamp(luma_row[columns.luma_column[k]], 0.0f, 1.0f);
    return media.bright ? 1.0f - luma : luma;
  };
  const auto level_of = [](float luma) { return std::min(static_cast<std::size_t>(luma * 6.0f), std::size_t{5}); };
  // Cell k of the row at cy, pushed instance by instance.
  const auto push_cell = [&](const float* luma_row, std::size_t k, float cy, float square_y) {
    const float luma = cell_luma(luma_row, k);
    const std::size_t level = level_of(luma);
    if (level > 0) {
      if (!seen[level]) show_level(level, cy);
      if (const ResolvedText* run = runs[level]) {
        if (!columns.level_filled[level]) fill_level(level);
        float pen = columns.pen[level][k];
        for (std::size_t j = 0; j < run->count; ++j) {
          const RunGlyph& g = run->glyphs[j];
          pen += g.kerning;
          if (g.slot->placed) {
            PainterInstance& mark = out.emplace_back(marks[level][j]);
            mark.origin = {j == 0 ? columns.first[level][k] : round_half_away(pen) + g.slot->offset[0],
                           baseline[level] + g.slot->offset[1]};
          }
          pen += g.advance;
        }
      }
      ready_level(level);
    }
    if (luma > 0.18f) {
      const float alpha = round_half_away(luma * 45.0f) / 100.0f * opacity;
      if (alpha > 0.0f) {
        PainterInstance& q = out.emplace_back(square);
        q.origin = {columns.square_x[k], square_y};
        q.color.w = alpha;
      }
    }
  };

  float next = fill_columns(x_from);
  const bool one_block = !(next < x_end);
  for (float y = y_from; y < y_end; y += mosaic_cell) {
    const float cy = y + 4.0f;
    const float v = std::clamp((cy - picture.y) / picture.w, 0.0f, 1.0f);
    const float* luma_row =
        media.luma.data() + std::min(static_cast<std::size_t>(v * luma_rows), luma_rows - 1) * luma_columns;
    const float square_y = (cy - 3.5f) * s;
    for (std::size_t level = 1; level < 6; ++level) {
      if (runs[level] != nullptr) baseline[level] = round_half_away(cy * s + middle[level]);
    }
    next = x_from;
    do {
      if (!one_block) next = fill_columns(next);
      for (std::size_t level = 0; level < 6; ++level) ready_level(level);
      for (std::size_t k = 0; k < columns.count;) {
        const std::span<PainterInstance> room = out.spare();
        if (room.size() >= 2 * (columns.count - k)) {
          PainterInstance* const start = room.data();
          PainterInstance* at = start;
          for (; k < columns.count; ++k) {
            const float luma = cell_luma(luma_row, k);
            const std::size_t level = level_of(luma);
            const LevelCells& c = cells[level];
            if (!c.ready) [[unlikely]] break;
            *at = marks[level][0];
            at->origin = {c.x[k], c.y};
            at += c.pushed;
            const float alpha = round_half_away(luma * 45.0f) / 100.0f * opacity;
            *at = square;
            at->origin = {columns.square_x[k], square_y};
            at->color.w = alpha;
            at += (luma > 0.18f) & (alpha > 0.0f);
          }
          out.commit(static_cast<std::size_t>(at - start));
          if (k == columns.count) break;
        }
        push_cell(luma_row, k, cy, square_y);
        ++k;
      }
    } while (!one_block && next < x_end);
  }
}

namespace {

// The content fills the frame `r` with the part of the picture under the feature's screen
// rectangle `s`.
void draw_content(Painter& painter, const TrackedFeature& f, const ScreenFeature& s, Vec4 r, Vec4 picture,
                  const TrackerMedia& media, MosaicGlyphs& glyphs) {
  const Vec4 uv = uv_under({s.x, s.y, s.width, s.height}, picture);
  switch (f.content_kind) {
    case content_mosaic: draw_mosaic(painter, r, picture, media, glyphs); break;
    case content_picture:
      if (media.video) {
        painter.video(r, media.video_bits, 1.0f, uv);
      } else if (media.still_layer) {
        painter.still(r, *media.still_layer, 1.0f, uv);
      } else {
        painter.rect(r, {0.0f, 0.0f, 0.0f, 1.0f});
      }
      break;
    case content_pixels:
      if (media.video) {
        painter.video_pixels(r, media.video_bits, 1.0f, uv);
      } else {
        painter.pixels(r, media.pixels_layer, 1.0f, uv);
      }
      break;
    default: break;
  }
}

void draw_frame(Painter& painter, const TrackedFeature& f, Vec4 r) {
  switch (f.frame_style) {
    case frame_brackets: {
      const float arm = std::max(std::min({7.0f, r.z, r.w}), 0.0f);
      const float x0 = r.x, y0 = r.y, x1 = r.x + r.z, y1 = r.y + r.w;
      const std::array<std::array<Vec2, 3>, 4> corners{{{Vec2{x0, y0}, Vec2{arm, 0}, Vec2{0, arm}},
                                                        {Vec2{x1, y0}, Vec2{-arm, 0}, Vec2{0, arm}},
                                                        {Vec2{x0, y1}, Vec2{arm, 0}, Vec2{0, -arm}},
                                                        {Vec2{x1, y1}, Vec2{-arm, 0}, Vec2{0, -arm}}}};
      for (const auto& [corner, along, up] : corners) {
        painter.line(corner, corner + along, light, 1.0f, true, false);
        painter.line(corner, corner + up, light, 1.0f, true, false);
      }
      break;
    }
    case frame_dashed: painter.frame(r, frame_dashes); break;
    default: painter.frame(r); break;
  }
}

void draw_marks(Painter& painter, const TrackedFeature& f, Vec4 r) {
  const float size = f.hover * 2.0f + 4.0f;
  const float half = size * 0.5f;
  const Vec2 corners[4] = {{r.x, r.y}, {r.x + r.z, r.y}, {r.x, r.y + r.w}, {r.x + r.z, r.y + r.w}};
  for (const Vec2 c : corners) {
    if (f.square_marks != 0) {
      painter.rect({c.x - half, c.y - half, size, size}, light);
    } else {
      painter.line({c.x - half, c.y}, {c.x + half, c.y}, light, 1.0f, false, false);
      painter.line({c.x, c.y - half}, {c.x, c.y + half}, light, 1.0f, false, false);
    }
  }
}

void draw_readout(Painter& painter, TrackerState& state, const TrackedFeature& f, const ScreenFeature& s, Vec4 r,
                  float v) {
  const auto [a, b] = readout_values(state, f, s, v, painter.scale);
  std::array<char, 40> text;
  const std::string_view readout = f.size_readout != 0 ? readout_text(text, "w: ", a, "  h: ", b)
                                                        : readout_text(text, "x: ", a, "  y: ", b);
  switch (f.label_anchor) {
    case 0: painter.text(1, readout, r.x, r.y - 4.0f, 11.0f, TEXT_START, ANCHOR_DESCENT, halo); break;
    case 1: painter.text(1, readout, r.x, r.y + r.w + 4.0f, 11.0f, TEXT_START, ANCHOR_ASCENT, halo); break;
    default: painter.text(1, readout, r.x + r.z + 6.0f, r.y + r.w * 0.5f, 11.0f, TEXT_START, ANCHOR_MIDDLE, halo);
  }
}

}  // namespace

std::array<int, 2> readout_values(TrackerState& state, const TrackedFeature& f, const ScreenFeature& s, float v,
                                  float scale) {
  if (v < 0.4f) {  // still acquiring: random figures
    const int a = static_cast<int>(std::floor(state.rng.next() * 3000.0));
    return {a, static_cast<int>(std::floor(state.rng.next() * 3000.0))};
  }
  if (f.size_readout != 0) return {pixels_of(s.width, scale), pixels_of(s.height, scale)};
  return {pixels_of(s.x, scale), pixels_of(s.y, scale)};
}

std::string_view readout_text(std::array<char, 40>& out, std::string_view first, int a, std::string_view second,
                              int b) {
  // Labels of at most 8 bytes and two figures of at most 11 fit.
  char* end = out.data() + out.size();
  const auto put = [&](char* at, std::string_view label, int figure) {
    label = label.substr(0, 8);
    at = std::copy(label.begin(), label.end(), at);
    return std::to_chars(at, end, figure).ptr;
  };
  char* at = put(out.data(), first, a);
  if (!second.empty()) at = put(at, second, b);
  return {out.data(), static_cast<std::size_t>(at - out.data())};
}

namespace {

// One visible feature past its delay; true when this is its first showing.
bool draw_feature(Painter& painter, TrackerState& state, std::size_t i, Vec4 picture, const TrackerMedia& media,
                  MosaicGlyphs& glyphs, float v) {
  TrackedFeature& f = state.pattern->features[i];
  const ScreenFeature& s = state.screen[i];
  const double clock = state.panel_clock;
  const bool first = f.shown == 0;
  if (first) {
    f.shown = 1;
    f.flash_until = clock + 0.09;
  }
  const float alpha = state.opacity * feature_flicker(clock, v, f.flash_until);
  const Vec4 r = feature_frame(f, s, v);

  painter.opacity = alpha * 0.85f;
  if (painter.opacity > 0.0f) draw_content(painter, f, s, r, picture, media, glyphs);

  painter.opacity = f.frame_style == frame_faint ? alpha * (f.hover * 0.65f + 0.35f) : alpha * (f.hover * 0.15f + 0.85f);
  draw_frame(painter, f, r);
  if (f.hover > 0.35f || f.marks != 0) draw_marks(painter, f, r);
  if (f.cross != 0 && s.width >= 18.0f) {
    const Vec2 c = centre_of(s);
    painter.line({c.x - 3.0f, c.y}, {c.x + 3.0f, c.y}, light, 1.0f, false, false);
    painter.line({c.x, c.y - 3.0f}, {c.x, c.y + 3.0f}, light, 1.0f, false, false);
  }
  painter.opacity = alpha;
  if (f.hover > 0.4f || f.flag != 0) draw_readout(painter, state, f, s, r, v);
  painter.opacity = 1.0f;
  return first;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] the pattern: spotlight, rings, constellation, features, link, title

namespace {

void draw_constellation(Painter& painter, const TrackerState& state, double age) {
  const TrackerPattern& p = *state.pattern;
  std::array<std::size_t, tracked_feature_count> order{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < tracked_feature_count; ++i) {
    const TrackedFeature& f = p.features[i];
    if (state.screen[i].visible == 0 || !(age > f.delay) || !(f.width < 80.0f)) continue;
    // Insertion by delay; equal delays keep feature order.
    std::size_t k = count++;
    while (k > 0 && p.features[order[k - 1]].delay > f.delay) {
      order[k] = order[k - 1];
      --k;
    }
    order[k] = i;
  }
  if (count < 2) return;
  std::array<Vec2, tracked_feature_count> points{};
  for (std::size_t k = 0; k < count; ++k) points[k] = centre_of(state.screen[order[k]]);
  const std::span<const float> dashes = constellation_dash_pattern(p.dash_choice);
  painter.opacity = state.opacity * (dashes.empty() ? 0.22f : 0.4f);
  painter.polyline(std::span<const Vec2>(points.data(), count), light, dashes, 1.0f, 0.0f, false);
  painter.opacity = 1.0f;
}

void draw_link(Painter& painter, const TrackerState& state) {
  const TrackerPattern& p = *state.pattern;
  const Vec2 pointer = state.pointer.position;
  std::optional<Vec2> nearest;
  float best = 240.0f;
  for (std::size_t i = 0; i < tracked_feature_count; ++i) {
    if (state.screen[i].visible == 0 || p.features[i].shown == 0 || !(p.features[i].width < 80.0f)) continue;
    const Vec2 c = centre_of(state.screen[i]);
    const float d = length(c - pointer);
    if (d < best) {
      best = d;
      nearest = c;
    }
  }
  if (!nearest) return;
  const Vec2 points[2] = {pointer, *nearest};
  const float phase = static_cast<float>(-20.0 * state.dash_clock);
  painter.opacity = state.opacity * 0.7f;
  painter.polyline(points, dark, link_dashes, 3.0f, phase, false);
  painter.polyline(points, light, link_dashes, 1.0f, phase, false);
  std::array<char, 40> text;
  painter.text(1, readout_text(text, "d: ", pixels_of(best, painter.scale)), pointer.x + 14.0f, pointer.y, 11.0f,
               TEXT_START, ANCHOR_MIDDLE, halo);
  painter.opacity = 1.0f;
}

void draw_titles(Painter& painter, const TrackerState& state, double age) {
  const TrackerPattern& p = *state.pattern;
  const ScreenFeature& label = state.screen[0];
  painter.opacity = state.opacity;
  const std::string_view title = title_prefix(p, typed_characters(p.title_ends.size(), age));
  if (!title.empty()) painter.text(2, title, label.x, label.y - 36.0f, 13.0f, TEXT_START, ANCHOR_DESCENT, halo);
  painter.opacity = state.opacity * caption_fade(age);
  if (painter.opacity > 0.0f) {
    painter.text(1, p.caption, label.x, label.y - 20.0f, 11.0f, TEXT_START, ANCHOR_DESCENT, halo);
  }
  painter.opacity = 1.0f;
}

}  // namespace

TrackerDrawn draw_tracker(Painter& painter, TrackerState& state, const TrackerDraw& draw, SoundControls& sound) {
  TrackerDrawn drawn;
  if (state.pattern && state.opacity > 0.0f) {
    TrackerPattern& p = *state.pattern;
    const float opacity = state.opacity;
    const double age = state.panel_clock - p.start;
    const ScreenFeature& label = state.screen[0];
    const bool label_visible = label.visible != 0;

    if (label_visible && state.spotlight > 0.01f) {
      const float radius = std::max(0.75f * std::hypot(label.width, label.height), 160.0f);
      const float a = state.spotlight * opacity * 0.78f;
      if (a > 0.0f) painter.spotlight(centre_of(label), 0.45f * radius, 1.15f * radius, {0.0f, 0.0f, 0.0f, a});
    }

    painter.orbit_rings(std::span<const OrbitRing>(p.rings.data(), std::min<std::size_t>(p.ring_count, p.rings.size())),
                        {p.ring_sizes[0], p.ring_sizes[1], p.ring_sizes[2]}, draw.model, draw.view_projection,
                        opacity, static_cast<float>(state.dash_clock), static_cast<float>(age));

    if (label_visible) {
      const Vec4 picture = picture_rect(label);
      draw_constellation(painter, state, age);
      MosaicGlyphs glyphs;
      for (std::size_t i = 0; i < tracked_feature_count; ++i) {
        const float delay = p.features[i].delay;
        if (state.screen[i].visible == 0 || !(age > delay)) continue;
        if (draw_feature(painter, state, i, picture, draw.media, glyphs, static_cast<float>(age - delay))) {
          ++drawn.ticks;
          sound.queue({.kind = SoundEvent::Tick, .pan = p.pan});
        }
      }
      if (state.pointer.flag != 0) draw_link(painter, state);
      draw_titles(painter, state, age);
    }
  }
  if (state.pointer.flag != 0) draw_reticle(painter, state.pointer.position, state.reticle, state.panel_clock);
  return drawn;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] reticle

void draw_reticle(Painter& painter, Vec2 pointer, float reticle, double clock) {
  const float grow = std::max(reticle, 0.0f);
  const float shrink = std::min(reticle, 0.0f);
  const float radius = static_cast<float>(std::sin(6.0 * clock)) * (grow + 1.0f) + 4.0f * reticle + 7.0f;
  const double spin = (2.4 * grow + 0.6) * clock;
  const float inner = radius + 2.0f * grow + 2.0f;
  const float outer = inner + 5.0f - 2.0f * shrink;
  painter.opacity = 0.95f;
  for (const auto& [colour, width] : {std::pair{dark, 3.0f}, std::pair{light, 1.0f}}) {
    painter.circle(pointer, radius, width, colour);
    for (int j = 0; j < 4; ++j) {
      const double angle = j * std::numbers::pi / 2.0 + spin;
      const Vec2 dir{static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
      painter.line(pointer + dir * inner, pointer + dir * outer, colour, width, false, false);
    }
  }
  painter.opacity = 1.0f;
}

void prepare_tracker_text(Painter& painter, std::span<const Project> projects) {
  if (!painter.has_fonts()) return;
  for (const std::string_view mark : mosaic_ramp) painter.prepare_text(0, mark, 8.0f);
  // Readouts and the link distance: labels, signs and every pair of digits.
  std::string numbers = "x: y: w: h: d: -";
  for (char a = '0'; a <= '9'; ++a) {
    numbers += ' ';
    numbers += a;
    numbers += " -";
    numbers += a;
    numbers += ' ';
    for (char b = '0'; b <= '9'; ++b) {
      numbers += a;
      numbers += b;
    }
  }
  painter.prepare_text(1, numbers, 11.0f);
  std::string text;
  std::vector<std::uint32_t> ends;
  for (const Project& project : projects) {
    make_title(text, ends, project);
    painter.prepare_text(2, text, 13.0f);
    make_caption(text, project);
    painter.prepare_text(1, text, 11.0f);
  }
}

}  // namespace portfolio
