/*
 * The project list's frame steps. `select` reconciles the selection with the overlay's keyboard
 * focus, the start-up selection and the arrow keys, then retargets the scroll and each row's
 * opacity and underline tweens. `row_draw`, `row_text_at` and `press_on_row_text` read that
 * selection and those tweens at time t to place rows and hit-test presses.
 */
#include "classes/project_list.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "classes/sound_controls.hpp"

namespace portfolio {

using tessarin::Tween;

ProjectRow ProjectRow::create(std::uint32_t layout, float text_width) {
  // A new row rests dimmed at opacity 0.08, the farthest-row value `select` gives, with no
  // underline.
  return ProjectRow{.opacity = Tween::at_rest(tessarin::kEase, 0.4f, 0.08f),
                    .highlight = Tween::at_rest(list_curve, 0.6f, 0.0f),
                    .layout = layout,
                    .text_width = text_width,
                    .underline_from_left = 1};
}

std::optional<std::uint64_t> ProjectList::select(std::optional<std::uint32_t>& focused,
                                                 std::optional<std::uint32_t> clicked,
                                                 std::span<const tessarin::Key> keys, double t,
                                                 bool reduced_motion) {
  const std::uint64_t n = rows.size();
  // Bounds-checks before subtracting so ids below the base cannot wrap; with three rows only ids
  // 20480 to 20482 count.
  const auto is_row = [n](std::optional<std::uint32_t> id) {
    return id && *id >= row_id_base && *id - row_id_base < n;
  };
  // A start-up selection past the end of the list is ignored.
  const std::optional<std::uint64_t> startup = startup_selection && *startup_selection < n
                                                   ? startup_selection
                                                   : std::nullopt;
  if (is_row(focused)) {
    // Only a newly focused row is adopted: when the focus is still the id recorded last time, the
    // selection already matches it.
    if (!(row_focus != 0 && *focused == last_focused_id)) {
      row_focus = 1;
      last_focused_id = *focused;
      selection = *focused - row_id_base;
    }
  } else if (row_focus != 0) {
    // Leaving a row's focus falls back to the start-up selection, or to none.
    row_focus = 0;
    selection = startup;
  } else if (!startup) {
    selection.reset();
  }
  // An empty list never keeps a selection, which also keeps the `% n` below from dividing by zero.
  if (n == 0) selection.reset();

  // Reduced motion shrinks both tween durations to 0.01 seconds rather than skipping the tweens.
  const float slow = reduced_motion ? 0.01f : 0.6f;
  const float fade = reduced_motion ? 0.01f : 0.4f;
  std::optional<std::uint64_t> activated;
  if (selection) {
    std::int64_t delta = 0;
    // The first listed arrow found decides the step, so Down wins over Up when both are pressed.
    for (const auto& [name, step] : {std::pair{"ArrowDown", 1}, {"ArrowRight", 1}, {"ArrowUp", -1}, {"ArrowLeft", -1}}) {
      if (any_key_named(keys, name)) {
        delta = step;
        break;
      }
    }
    // Wraps around both ends: with five rows, Down from 4 gives 0 and Up from 0 gives (0 + 5 - 1)
    // % 5 = 4.
    std::uint64_t s = *selection % n;
    if (delta > 0) s = (s + 1) % n;
    if (delta < 0) s = (s + n - 1) % n;
    selection = s;
    if (delta != 0) {
      const auto id = static_cast<std::uint32_t>(row_id_base + s);
      // Moving by arrow also moves the overlay's focus and records its id, so the next call sees
      // the same focus and does not adopt it again.
      focused = id;
      row_focus = 1;
      last_focused_id = id;
    }
    // A click on any row opens the selected row s, not the clicked one.
    if (is_row(clicked)) activated = s;
    scroll.duration = slow;
    // Puts the selected row at the band's middle: its top is at y0 + 132 - 22s + 22s = y0 + 132,
    // its centre 11 points lower at y0 + 143, half of the 286-point band.
    scroll.retarget(132.0f - 22.0f * static_cast<float>(s), t);
  }

  for (std::uint64_t k = 0; k < n; ++k) {
    ProjectRow& row = rows[k];
    // Without a selection every row sits at 0.5 - 0.42 = 0.08; with one, a row one away gets 0.43
    // and rows six or more away 0.08.
    float opacity = 0.5f - 0.07f * 6.0f;
    if (selection) {
      const std::uint64_t s = *selection;
      const std::uint64_t distance = k > s ? k - s : s - k;
      opacity = k == s ? 1.0f : 0.5f - 0.07f * static_cast<float>(std::min<std::uint64_t>(distance, 6));
    }
    row.opacity.duration = fade;
    row.opacity.retarget(opacity, t);
    const float highlight = selection && k == *selection ? 1.0f : 0.0f;
    // Retargeted only when the highlight flips, so the underline grows from the left edge when
    // gained and shrinks toward the right edge when lost.
    if (highlight != row.highlight.target) {
      row.underline_from_left = highlight > 0.5f ? 1 : 0;
      row.highlight.duration = slow;
      row.highlight.retarget(highlight, t);
    }
  }
  return activated;
}

std::optional<std::uint64_t> ProjectList::row_text_at(float x, float y, float logical_height, double t) const {
  const float y0 = band_top(logical_height);
  if (!(y >= y0 && y <= y0 + band && x >= left && x <= text_right)) return std::nullopt;
  // Inverts row_draw's placement: with the scroll at 88 and y at y0 + 100, floor(12 / 22) gives
  // row 0.
  const float r = std::floor((y - y0 - scroll.value(t)) / pitch);
  // The negated comparison also rejects a NaN row.
  if (!(r >= 0.0f) || r >= static_cast<float>(rows.size())) return std::nullopt;
  const auto row = static_cast<std::uint64_t>(r);
  // Presses past the end of this row's own text miss it.
  if (x > left + rows[row].text_width) return std::nullopt;
  return row;
}

RowDraw ProjectList::row_draw(std::uint64_t k, float logical_height, double t) const {
  RowDraw d;
  if (!selection || k >= rows.size()) return d;
  const ProjectRow& row = rows[k];
  const float y0 = band_top(logical_height);
  d.y = y0 + scroll.value(t) + pitch * static_cast<float>(k);
  // p is the row's centre as a fraction of the band; rows fade linearly over its outer 28%, so p =
  // 0.14 gives edge 0.5.
  const float p = (d.y + 11.0f - y0) / band;
  float edge = 1.0f;
  if (!(p >= 0.0f && p <= 1.0f)) edge = 0.0f;
  else if (p < 0.28f) edge = p / 0.28f;
  else if (p > 0.72f) edge = (1.0f - p) / 0.28f;
  d.alpha = edge * row.opacity.value(t);
  // Hidden rows, including a NaN alpha, get alpha 0 and no underline.
  if (!(d.alpha > 0.0f)) {
    d.alpha = 0.0f;
    return d;
  }
  const float h = row.highlight.value(t);
  if (h > 0.0f) {
    d.underline_width = row.text_width * h;
    d.underline_x = row.underline_from_left != 0 ? left : left + row.text_width - d.underline_width;
  }
  return d;
}

std::optional<std::uint64_t> press_on_row_text(const ProjectList& list, bool selected_at_start,
                                               std::span<const tessarin::PointerEvent> events,
                                               float logical_height, double t) {
  // Both a selection now and one at the frame's start are needed; a press on a later event
  // overrides an earlier one.
  if (!list.selection || !selected_at_start) return std::nullopt;
  std::optional<std::uint64_t> row;
  for (const tessarin::PointerEvent& e : events) {
    if (e.kind != tessarin::PointerKind::Down) continue;
    if (const auto hit = list.row_text_at(e.x, e.y, logical_height, t)) row = hit;
  }
  return row;
}

}  // namespace portfolio
