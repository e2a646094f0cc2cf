// Card layouts in millimetres. The draw order inside each style is fixed: every call on `rng`
// below is one draw of the atlas stream, so reordering them changes every later card.
#include "utils/label_styles.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "utils/label_case.hpp"

namespace portfolio {
namespace {

// Tape-line and model names, ours (lists of 4; 3 for the shell print).
constexpr std::array<std::string_view, 4> chrome_lines = {"PRISM", "CR-X", "HX PRO", "ULTRA"};
// Each list is indexed through pick_index, which takes one draw whatever its length. Resizing a
// list keeps every later card's draws but changes which entry a given draw selects.
constexpr std::array<std::string_view, 4> ferric_lines = {"DAYLINE", "FE-1", "MELO", "LN"};
constexpr std::array<std::string_view, 4> silver_lines = {"ARGENT", "SX-II", "LUSTRE", "SILVA"};
constexpr std::array<std::string_view, 4> metal_models = {"MX-4", "ONYX", "ME-R", "MTL"};
constexpr std::array<std::string_view, 3> white_lines = {"SOUND", "TONE", "AUDIO"};

// One draw r in [0, 1) becomes the text rotation r * 0.1 - 0.05, which lies in [-0.05, 0.05); r =
// 0.75 gives 0.025.
float tilt(Mulberry32& rng) { return static_cast<float>(rng.next() * 0.1 - 0.05); }

// A string that does not parse sets opaque black instead of failing, so a mistyped colour shows up
// as black on the card.
void set_fill(LabelCanvas& c, std::string_view hex) { c.fill = parse_hex_color(hex); }
void set_stroke(LabelCanvas& c, std::string_view hex) { c.stroke = parse_hex_color(hex); }

std::string num(std::uint32_t v) { return std::to_string(v); }

// Draws a two-point open polyline in the canvas' current stroke colour and width; with butt caps
// the segment ends exactly at both points.
void line(LabelCanvas& c, float x0, float y0, float x1, float y1) {
  const Point points[2] = {{x0, y0}, {x1, y1}};
  c.stroke_polyline(points, false);
}

}  // namespace

// x comes from the column index, so each row has the same 47 centres, from -24.8 to 25.8 mm. y
// accumulates in float: the last row lands near 12.0 and the next near 13.1, giving 19 rows and
// 893 dots.
std::vector<Circle> label_chrome_dots() {
  std::vector<Circle> dots;
  for (float y = -7.8f; y < 13.0f; y += 1.1f) {  // accumulates in f32: 19 rows
    for (int i = 0; i < 47; ++i) dots.push_back({-24.8f + 1.1f * static_cast<float>(i), y, 0.28f});
  }
  return dots;
}

// Builds 36 segments for x = -90, -85, ..., 85, each rising 50 mm over a 50 mm run (45 degrees)
// from y = 25 to y = -25. The first ends at x = -40 and the last starts at x = 85.
std::vector<std::array<Point, 2>> label_silver_diagonals() {
  std::vector<std::array<Point, 2>> lines;
  for (int x = -90; x <= 85; x += 5) {
    const auto fx = static_cast<float>(x);
    lines.push_back({Point{fx, 25}, Point{fx + 50, -25}});
  }
  return lines;
}

// m == 0 returns 0 without a draw, so an empty list would shift every later draw. Otherwise r =
// 0.6 with m = 4 gives floor(2.4) = 2, and the min keeps a product that rounds up to m inside the
// list.
std::size_t pick_index(Mulberry32& rng, std::size_t m) {
  if (m == 0) return 0;
  const double v = std::floor(static_cast<double>(m) * rng.next());
  return std::min(static_cast<std::size_t>(v), m - 1);
}

// Takes one draw, the tape line, before any painting. Font indices 0 and 1 are fixed here rather
// than read from LabelFonts::sans and slab.
void paint_label_chrome(LabelCanvas& c, Mulberry32& rng, const LabelText& t) {
  const std::string_view tape = chrome_lines[pick_index(rng, chrome_lines.size())];
  const std::size_t sans = 0, slab = 1;
  set_fill(c, "#1d1d1f");
  c.fill_rect(-44, -25, 88, 50);
  set_fill(c, "#0c0c0d");
  c.fill_rect(-26, -9, 52, 22);
  set_fill(c, "#4a4a4f");
  c.fill_circles(label_chrome_dots());
  set_fill(c, "#e8e8e8");
  c.draw_text(slab, label_brand, TextAlign::left, false, -40, -15, 9, 0, 0);
  c.draw_text(sans, std::string(tape) + " " + num(t.minutes), TextAlign::right, false, 40, -15,
              6.5f, 0, 0);
  c.draw_text(sans, to_upper(t.name), TextAlign::left, true, -40, -10.6f, 3, 62, 0);
  c.draw_text(sans, t.side, TextAlign::left, false, -40, 22, 6, 0, 0);
  c.draw_text(sans, to_upper(t.client) + "  TYPE II", TextAlign::left, true, -34, 21.6f, 2.2f, 50,
              0);
  set_stroke(c, "#e8e8e8");
  c.stroke_width = 0.4f;
  const Point arrow[] = {{32, 5},  {34, 5},     {34, 10},   {35.75f, 10},
                         {33, 13.5f}, {30.25f, 10}, {32, 10}};
  // A closed outline of a down arrow: a 2 mm shaft from y = 5 to 10, and a head spanning x 30.25
  // to 35.75 with its tip at (33, 13.5).
  c.stroke_polyline(arrow, true);
  // The cut-outs come last because they clear pixels; anything drawn after them would paint into
  // the holes.
  c.draw_label_cutouts(16, 10);
}

// Takes four draws in a fixed order: the tape line, then one tilt for each handwritten line (name,
// client, address).
void paint_label_ferric(LabelCanvas& c, Mulberry32& rng, const LabelText& t) {
  const std::string_view tape = ferric_lines[pick_index(rng, ferric_lines.size())];
  const std::size_t sans = 0, slab = 1, hand = t.handwriting;
  set_fill(c, "#efede7");
  c.fill_rect(-44, -25, 88, 50);
  set_fill(c, "#161616");
  c.fill_rect(-44, -25, 88, 7.5f);
  set_fill(c, "#efede7");
  c.draw_text(slab, label_brand, TextAlign::left, false, -41, -19.2f, 5.6f, 0, 0);
  c.draw_text(sans, std::string(tape) + " " + num(t.minutes), TextAlign::right, false, 41, -19.4f,
              4.4f, 0, 0);
  set_stroke(c, "#9a9a9a");
  c.stroke_width = 0.25f;
  for (float y : {-10.0f, -4.5f, 15.0f, 19.5f, 24.0f}) line(c, -40, y, 40, y);
  set_fill(c, "#202020");
  c.draw_text(hand, t.name, TextAlign::left, true, -38, -11, 5.2f, 66, tilt(rng));
  c.draw_text(hand, t.client, TextAlign::left, true, -38, 14, 3.4f, 36, tilt(rng));
  c.draw_text(hand, t.display_url, TextAlign::left, true, -38, 18.6f, 3.2f, 76, tilt(rng));
  set_stroke(c, "#202020");
  c.stroke_width = 0.4f;
  c.stroke_circle(37, -11, 3);
  c.draw_text(sans, t.side, TextAlign::centre, false, 37, -9.8f, 3.6f, 0, 0);
  c.draw_label_cutouts(56, 13);
}

// Takes two draws: the tape line, taken after the background and diagonals, then the name's tilt.
void paint_label_silver(LabelCanvas& c, Mulberry32& rng, const LabelText& t) {
  const std::size_t sans = 0, slab = 1, hand = t.handwriting;
  const GradientStop stops[] = {{0.0f, parse_hex_color("#b9b9bb")},
                                {0.5f, parse_hex_color("#e3e3e5")},
                                {1.0f, parse_hex_color("#8e8e91")}};
  c.fill_rect_gradient(-44, -25, 88, 50, {-44, -25}, {44, 25}, stops);
  // Set directly because this stroke needs alpha 0.18, and the #rrggbb form has no alpha.
  c.stroke = {.r = 0, .g = 0, .b = 0, .a = 0.18f};
  c.stroke_width = 1.6f;
  for (const auto& l : label_silver_diagonals()) c.stroke_polyline(l, false);
  set_fill(c, "#151515");
  c.draw_text(slab, label_brand, TextAlign::left, false, -40, -16, 7, 0, 0);
  const std::string_view tape = silver_lines[pick_index(rng, silver_lines.size())];
  c.draw_text(sans, tape, TextAlign::right, false, 40, -16, 6, 0, 0);
  c.draw_text(sans, num(t.minutes) + " MIN", TextAlign::right, false, 40, 22, 4, 0, 0);
  c.draw_text(sans, to_upper(t.client), TextAlign::left, true, -40, -11, 2.6f, 40, 0);
  c.draw_text(hand, t.name, TextAlign::left, true, -40, 22, 4.4f, 58, tilt(rng));
  c.draw_label_cutouts(22, 11);
}

// Takes one draw, the model name. The five grey bars are 1.1 mm tall at a 2.4 mm pitch, covering y
// from 12 to 22.7.
void paint_label_metal(LabelCanvas& c, Mulberry32& rng, const LabelText& t) {
  const std::size_t sans = 0, slab = 1;
  set_fill(c, "#0b0b0b");
  c.fill_rect(-44, -25, 88, 50);
  set_fill(c, "#9d9d9f");
  for (float y : {12.0f, 14.4f, 16.8f, 19.2f, 21.6f}) c.fill_rect(-44, y, 88, 1.1f);
  set_fill(c, "#f0f0f0");
  c.draw_text(slab, label_brand, TextAlign::left, false, -40, -15, 8, 0, 0);
  const std::string_view model = metal_models[pick_index(rng, metal_models.size())];
  c.draw_text(sans, model, TextAlign::right, false, 40, -15, 4.6f, 0, 0);
  c.draw_text(sans, num(t.minutes), TextAlign::right, false, 40, -9, 4.6f, 0, 0);
  c.draw_text(sans, to_upper(t.name), TextAlign::left, true, -40, -9.6f, 3, 64, 0);
  c.draw_text(sans, to_upper(t.client) + "  TYPE IV", TextAlign::left, true, -40, 9.4f, 2.2f, 56,
              0);
  c.draw_text(sans, t.side, TextAlign::right, false, 38, 9.4f, 4.4f, 0, 0);
  c.draw_label_cutouts(18, 10);
}

// Only the top 11 mm band is filled and no cut-outs are made, so the rest of the card keeps
// whatever the pixmap held. Takes one draw, the name's tilt; the right-hand text reads, for
// example, "CLIENT  C60".
void paint_label_plain(LabelCanvas& c, Mulberry32& rng, const LabelText& t) {
  const std::size_t sans = 0, slab = 1, hand = t.handwriting;
  set_fill(c, "#f1efe9");
  c.fill_rect(-44, -25, 88, 11);
  set_fill(c, "#161616");
  c.draw_text(slab, label_brand, TextAlign::left, false, -41, -20.6f, 3.6f, 0, 0);
  c.draw_text(sans, to_upper(t.client) + "  C" + num(t.minutes), TextAlign::right, true, 41,
              -20.6f, 2.6f, 50, 0);
  c.draw_text(hand, t.name, TextAlign::left, true, -41, -15.6f, 4.2f, 72, tilt(rng));
  c.draw_text(sans, t.side, TextAlign::right, false, 41, -15.8f, 3.4f, 0, 0);
}

// Takes one draw, the tape line. No background or stroke_width is set, so the rings and rule lie
// over the pixmap's existing pixels and use the canvas' current width (1 mm on a fresh canvas).
void paint_label_white(LabelCanvas& c, Mulberry32& rng, const LabelText& t) {
  const std::size_t sans = 0, slab = 1;
  set_fill(c, "#f4f4f4");
  set_stroke(c, "#f4f4f4");
  c.draw_text(slab, label_brand, TextAlign::left, false, -9, -15, 6, 0, 0);
  const std::string_view tape = white_lines[pick_index(rng, white_lines.size())];
  c.draw_text(sans, std::string(tape) + " C-" + num(t.minutes), TextAlign::centre, false, 0, 21,
              3.6f, 0, 0);
  c.draw_text(sans, to_upper(t.name), TextAlign::centre, true, 0, -9.5f, 3.4f, 60, 0);
  c.draw_text(sans, to_upper(t.client), TextAlign::centre, true, 0, 13.6f, 2.2f, 60, 0);
  c.draw_text(sans, t.side, TextAlign::left, false, -40, -16, 5, 0, 0);
  // Two rings of radius 9 mm centred on y = 1.6, the height the cut-outs' window is centred on.
  c.stroke_circle(-21.3f, 1.6f, 9);
  c.stroke_circle(21.3f, 1.6f, 9);
  line(c, -40, 16, 40, 16);
}

}  // namespace portfolio
