// The project list at the left of the window: one text row per project, selected through the
// overlay's keyboard focus (Tab) or the start-up selection, walked with the arrow keys, opened
// with Enter or Space or a press on a row's text. While a row is selected the list is scrolled so
// the selection sits at a fixed place and the rows fade with their distance from it.
//
// Plain values and pure steps, main thread; the app draws the rows with the overlay from
// `row_draw`. Nothing fails: ids and indices outside the list are ignored. Nothing allocates after
// the rows are made.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "input.hpp"
#include "tween.hpp"

namespace portfolio {

inline constexpr std::uint32_t row_id_base = 20480;  // list row k is overlay id 20480 + k

// The curve of the list's scroll and of the rows' underlines: fast out, long settle.
inline constexpr tessarin::CubicBezier list_curve{0.19f, 1.0f, 0.22f, 1.0f};

struct ProjectRow {
  tessarin::Tween opacity;
  tessarin::Tween highlight;        // 0..1, the underline
  std::uint32_t layout = 0;         // the overlay text layout of the row
  float text_width = 0.0f;          // points
  std::uint8_t underline_from_left = 1;

  static ProjectRow create(std::uint32_t layout, float text_width);
};

// Where and how one row is drawn this frame.
struct RowDraw {
  float y = 0.0f;           // top of the row's text (points)
  float alpha = 0.0f;       // 0: not drawn
  float underline_x = 0.0f;
  float underline_width = 0.0f;  // 0: no underline
};

struct ProjectList {
  static constexpr float left = 24.0f;
  static constexpr float pitch = 22.0f;
  static constexpr float band = 286.0f;
  static constexpr float text_right = 444.0f;

  std::optional<std::uint64_t> selection;
  std::optional<std::uint64_t> startup_selection;
  std::uint32_t row_focus = 0;        // the keyboard focus is on a row
  std::uint32_t last_focused_id = 0;
  tessarin::Tween scroll = tessarin::Tween::at_rest(list_curve, 0.6f, 132.0f);
  std::vector<ProjectRow> rows;

  std::uint64_t size() const { return rows.size(); }
  static float band_top(float logical_height) { return logical_height / 2.0f - 143.0f; }

  // The selection step: follows the overlay's keyboard focus (`focused`, moved here by the arrow
  // keys), then the row tweens are retargeted. Returns the row to open when the overlay's clicked
  // id is a row id and a row is selected.
  std::optional<std::uint64_t> select(std::optional<std::uint32_t>& focused, std::optional<std::uint32_t> clicked,
                                      std::span<const tessarin::Key> pressed_keys, double t, bool reduced_motion);

  // The row whose text lies under (x, y) with the scroll's value at t; none off the text. The
  // caller checks that a selection exists.
  std::optional<std::uint64_t> row_text_at(float x, float y, float logical_height, double t) const;

  // Row k's drawing with a selection (alpha 0 without one).
  RowDraw row_draw(std::uint64_t k, float logical_height, double t) const;
};

// The last primary-or-other press of the frame on row text, when a selection exists now and at
// the frame's start.
std::optional<std::uint64_t> press_on_row_text(const ProjectList& list, bool selected_at_start,
                                               std::span<const tessarin::PointerEvent> events,
                                               float logical_height, double t);

}  // namespace portfolio
