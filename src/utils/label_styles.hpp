// The six printed-card designs of the label atlas. Each style paints one 88 x 50 mm card on a
// `LabelCanvas` (origin at the card centre, y down, text positions are baselines) and takes its
// own random choices from the atlas' generator, so the draw count of each style is part of the
// atlas' determinism. Pure drawing: no I/O, no failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "utils/label_canvas.hpp"
#include "utils/math.hpp"

namespace portfolio {

// What a style receives for one project.
struct LabelText {
  std::string display_url;
  std::string client;
  std::string name;
  std::string side;              // "A" or "B"
  std::size_t handwriting = 2;   // font index into the atlas' `LabelFonts`
  std::uint32_t minutes = 60;    // 46, 54, 60, 74, 90 or 100
};

using LabelStyle = void (*)(LabelCanvas&, Mulberry32&, const LabelText&);

void paint_label_chrome(LabelCanvas& canvas, Mulberry32& rng, const LabelText& text);
void paint_label_ferric(LabelCanvas& canvas, Mulberry32& rng, const LabelText& text);
void paint_label_silver(LabelCanvas& canvas, Mulberry32& rng, const LabelText& text);
void paint_label_metal(LabelCanvas& canvas, Mulberry32& rng, const LabelText& text);
void paint_label_plain(LabelCanvas& canvas, Mulberry32& rng, const LabelText& text);
void paint_label_white(LabelCanvas& canvas, Mulberry32& rng, const LabelText& text);

// Indexed by the tool's style draw.
inline constexpr std::array<LabelStyle, 6> label_styles = {
    paint_label_chrome, paint_label_ferric, paint_label_silver,
    paint_label_metal,  paint_label_plain,  paint_label_white,
};

// The maker's word printed on every card.
inline constexpr const char* label_brand = "TAVO";

// The chrome card's speaker grille: 47 columns by 19 rows of 0.56 mm dots.
std::vector<Circle> label_chrome_dots();
// The silver card's brushed diagonals, 5 mm apart.
std::vector<std::array<Point, 2>> label_silver_diagonals();

// Entry min(floor(m r), m - 1) of a list of m for a fresh draw r.
std::size_t pick_index(Mulberry32& rng, std::size_t m);

}  // namespace portfolio
