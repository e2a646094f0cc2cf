/*
 * Tests the project list: a selection driven by the focused row id, arrow keys and clicks, and the
 * tweens it starts for scroll, row opacity and underline. The tests also check the drawn position
 * and alpha of each row inside a vertical band, and hit tests on row text. Each test first calls
 * select to settle a selection from the focus. It then reads tween values or row_draw results at a
 * later time, when every tween has arrived. The numbers come from a row pitch of 22, a resting
 * scroll of 132 and a band height of 286.
 */
#include "classes/project_list.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace portfolio {
namespace {

using tessarin::Key;

// Window height used by every draw and hit test here; it puts the band's top at y 157, as row 0's
// drawn y of 157 + 132 shows.
constexpr float kHeight = 600.0f;  // band top 157

// Builds a list of n rows, each created with width 100, which is where the full underline width of
// 100 and the right end at 124 come from.
ProjectList list_of(std::uint64_t n) {
  ProjectList list;
  for (std::uint64_t k = 0; k < n; ++k) list.rows.push_back(ProjectRow::create(static_cast<std::uint32_t>(k), 100.0f));
  return list;
}

// Focus id of row k: ids run upwards from row_id_base, so row(9) on a five-row list names an id
// past the rows.
std::optional<std::uint32_t> row(std::uint64_t k) { return static_cast<std::uint32_t>(row_id_base + k); }

TEST(ProjectList, TabOntoTheFirstRow) {
  ProjectList list = list_of(24);
  std::optional<std::uint32_t> focused = row(0);
  list.select(focused, {}, {}, 0.0, false);
  ASSERT_EQ(list.selection, 0u);
  const double later = 1.0;  // every tween has arrived
  // Scroll is 132 with row 0 selected and 110 with row 1, so each row takes 22 and the scroll is
  // 132 - 22 x selection.
  EXPECT_FLOAT_EQ(list.scroll.value(later), 132.0f);
  // The selected row is fully opaque; the others start at 0.43 and lose 0.07 per row, down to a
  // floor of 0.08 that rows 6 and 7 share.
  const float expected[] = {1.0f, 0.43f, 0.36f, 0.29f, 0.22f, 0.15f, 0.08f, 0.08f};
  for (std::uint64_t k = 0; k < 8; ++k) EXPECT_NEAR(list.rows[k].opacity.value(later), expected[k], 1e-6f) << k;
  const RowDraw first = list.row_draw(0, kHeight, later);
  EXPECT_FLOAT_EQ(first.y, 157.0f + 132.0f);
  EXPECT_FLOAT_EQ(first.alpha, 1.0f);
  EXPECT_FLOAT_EQ(first.underline_width, 100.0f);
  // Row 0's underline spans x 24 to 124, its full width from the row's left edge.
  EXPECT_FLOAT_EQ(first.underline_x, 24.0f);
}

TEST(ProjectList, ArrowsWalkTheRowsAndWrap) {
  struct Case {
    std::uint64_t from;
    std::vector<Key> keys;
    std::uint64_t to;
  };
  // Up and Left step back, Down and Right step forward, and both wrap on five rows; a key that is
  // no arrow leaves the row.
  const std::vector<Case> cases = {
      {0, {Key::named_key("ArrowUp")}, 4},
      {4, {Key::named_key("ArrowDown")}, 0},
      {2, {Key::named_key("ArrowRight")}, 3},
      {2, {Key::named_key("ArrowLeft")}, 1},
      {2, {Key::named_key("ArrowUp"), Key::named_key("ArrowDown")}, 3},  // down wins
      {2, {Key::named_key("Enter")}, 2},
  };
  for (const Case& c : cases) {
    ProjectList list = list_of(5);
    std::optional<std::uint32_t> focused = row(c.from);
    list.select(focused, {}, {}, 0.0, false);
    // The first call settles the selection from the focus; the second, a tenth of a second later,
    // applies the keys and writes the new row's id back into focused.
    list.select(focused, {}, c.keys, 0.1, false);
    EXPECT_EQ(list.selection, c.to) << c.from;
    EXPECT_EQ(focused, row(c.to));
    // The moved focus is the list's own: the next frame keeps the selection.
    list.select(focused, {}, {}, 0.2, false);
    EXPECT_EQ(list.selection, c.to);
  }
}

TEST(ProjectList, FocusLeavingTheRowsFallsBackToTheStartUpSelection) {
  // Runs once without a start-up selection and once with row 3, so the fallback is checked for
  // both an empty and a set value.
  for (const std::optional<std::uint64_t> startup : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{3}}) {
    ProjectList list = list_of(5);
    list.startup_selection = startup;
    list.selection = startup;
    std::optional<std::uint32_t> focused = row(1);
    list.select(focused, {}, {}, 0.0, false);
    EXPECT_EQ(list.selection, 1u);
    focused.reset();  // a press cleared the overlay's focus
    list.select(focused, {}, {}, 0.1, false);
    EXPECT_EQ(list.selection, startup);
  }
}

TEST(ProjectList, ActivationNeedsAClickedRowAndASelection) {
  ProjectList list = list_of(5);
  std::optional<std::uint32_t> focused = row(2);
  // select returns the row to activate: the clicked id matches a row and a selection is held, so
  // row 2 comes back.
  EXPECT_EQ(list.select(focused, row(2), {}, 0.0, false), 2u);
  // A raw 7 names no row here, and row(9) lies past the five rows, so neither activates anything.
  EXPECT_EQ(list.select(focused, 7u, {}, 0.1, false), std::nullopt);
  EXPECT_EQ(list.select(focused, row(9), {}, 0.2, false), std::nullopt);  // beyond the rows
  focused.reset();
  // With the focus gone the selection falls back to the empty start-up selection, so even a click
  // on a real row activates nothing.
  EXPECT_EQ(list.select(focused, row(2), {}, 0.3, false), std::nullopt);
}

TEST(ProjectList, RowsFadeAtTheBandEdgesAndBeyondItAreNotDrawn) {
  ProjectList list = list_of(24);
  std::optional<std::uint32_t> focused = row(0);
  list.select(focused, {}, {}, 0.0, false);
  const double later = 1.0;
  // Row 6 lies 0.96 of the way down the band: it fades; row 7 is past it.
  const RowDraw six = list.row_draw(6, kHeight, later);
  // Row 6's centre sits at 132 + 22 x 6 + 11 = 275 in a band of 286, 0.96 of the way down; the
  // last 0.28 of the band fades, so its alpha is (1 - 0.96) / 0.28 of its opacity 0.08.
  EXPECT_NEAR(six.alpha, (1.0f - (132.0f + 22.0f * 6.0f + 11.0f) / 286.0f) / 0.28f * 0.08f, 1e-6f);
  EXPECT_EQ(list.row_draw(7, kHeight, later).alpha, 0.0f);
  EXPECT_EQ(list.row_draw(23, kHeight, later).alpha, 0.0f);
  // With row 10 selected, row 4 lies 0.04 of the way down: it fades in from the band's top.
  focused = row(10);
  list.select(focused, {}, {}, 2.0, false);
  const RowDraw four = list.row_draw(4, kHeight, 3.0);
  // With row 10 selected the scroll is 132 - 220 = -88, so row 4's top meets the band's top and
  // its centre lies 11 into the band.
  EXPECT_FLOAT_EQ(four.y, 157.0f);
  EXPECT_NEAR(four.alpha, 11.0f / 286.0f / 0.28f * 0.08f, 1e-6f);
  EXPECT_EQ(list.row_draw(3, kHeight, 3.0).alpha, 0.0f);
  // Without a selection nothing is drawn.
  focused.reset();
  list.select(focused, {}, {}, 2.0, false);
  EXPECT_EQ(list.row_draw(0, kHeight, 3.0).alpha, 0.0f);
}

// Worked out on the list's curve (0.19, 1, 0.22, 1) and on the default ease (0.25, 0.1, 0.25, 1).
TEST(ProjectList, TweensMoveOnTheirCurvesAndDurations) {
  ProjectList list = list_of(24);
  std::optional<std::uint32_t> focused = row(0);
  list.select(focused, {}, {}, 0.0, false);
  const std::vector<Key> down{Key::named_key("ArrowDown")};
  list.select(focused, {}, down, 1.0, false);
  ASSERT_EQ(list.selection, 1u);
  // A quarter of the 0.6 s scroll from 132 to 110 has gone 84.35 % of the way.
  EXPECT_NEAR(list.scroll.value(1.15), 132.0f - 22.0f * 0.843514f, 1e-3f);
  EXPECT_NEAR(list.scroll.value(1.3), 132.0f - 22.0f * 0.977825f, 1e-3f);
  EXPECT_FLOAT_EQ(list.scroll.value(1.6), 110.0f);
  // Row 1's opacity: 0.43 to 1 in 0.4 s, halfway at 0.2 s on the default ease.
  EXPECT_NEAR(list.rows[1].opacity.value(1.2), 0.43f + 0.57f * 0.802403f, 1e-4f);
  // Row 1's underline grows from the left over 0.6 s; row 0's shrinks towards its right end.
  const RowDraw gaining = list.row_draw(1, kHeight, 1.15);
  EXPECT_NEAR(gaining.underline_width, 100.0f * 0.843514f, 1e-2f);
  EXPECT_FLOAT_EQ(gaining.underline_x, 24.0f);
  const RowDraw losing = list.row_draw(0, kHeight, 1.3);
  EXPECT_NEAR(losing.underline_width, 100.0f * (1.0f - 0.977825f), 1e-2f);
  // The shrinking underline keeps its right end at 24 + 100 = 124 while its width falls.
  EXPECT_NEAR(losing.underline_x + losing.underline_width, 124.0f, 1e-4f);
}

TEST(ProjectList, ReducedMotionShortensTheTweens) {
  ProjectList list = list_of(3);
  std::optional<std::uint32_t> focused = row(1);
  list.select(focused, {}, {}, 0.0, true);
  // With reduced motion every tween has already arrived 0.02 s after the select, at row 1's scroll
  // of 110 and full opacity.
  EXPECT_FLOAT_EQ(list.scroll.value(0.02), 110.0f);
  EXPECT_FLOAT_EQ(list.rows[1].opacity.value(0.02), 1.0f);
}

TEST(ProjectList, PressOnRowText) {
  ProjectList list = list_of(10);
  list.rows[1].text_width = 50.0f;
  std::optional<std::uint32_t> focused = row(0);
  list.select(focused, {}, {}, 0.0, false);
  const float y0 = ProjectList::band_top(kHeight);
  // Five points into row 1: the band's top plus the scroll of 132 plus one row pitch of 22.
  const float row1 = y0 + 132.0f + 22.0f + 5.0f;
  struct Case {
    float x, y;
    std::optional<std::uint64_t> row;
  };
  // With text_width 50, x 30 and 74 hit row 1 while 20 and 75 miss; a point above the band or 10
  // into it, inside the empty first 132 points where no row is drawn, hits nothing.
  for (const Case& c : {Case{30.0f, row1, 1u}, Case{74.0f, row1, 1u}, Case{75.0f, row1, {}},
                        Case{20.0f, row1, {}}, Case{30.0f, y0 - 1.0f, {}}, Case{30.0f, y0 + 10.0f, {}}}) {
    EXPECT_EQ(list.row_text_at(c.x, c.y, kHeight, 1.0), c.row) << c.x << "," << c.y;
  }
  // The text hit band ends at x = 444 whatever the row's width.
  list.rows[1].text_width = 500.0f;
  EXPECT_EQ(list.row_text_at(444.0f, row1, kHeight, 1.0), 1u);
  EXPECT_EQ(list.row_text_at(445.0f, row1, kHeight, 1.0), std::nullopt);
  const std::vector<tessarin::PointerEvent> presses = {
      {.x = 30.0f, .y = row1, .kind = tessarin::PointerKind::Down, .button = tessarin::PointerButton::Secondary}};
  // press_on_row_text hit-tests the secondary-button press against row text; with its boolean
  // false it returns nothing for the same press.
  EXPECT_EQ(press_on_row_text(list, true, presses, kHeight, 1.0), 1u);
  EXPECT_EQ(press_on_row_text(list, false, presses, kHeight, 1.0), std::nullopt);
}

TEST(ProjectList, EmptyListHoldsNoSelection) {
  ProjectList list;
  list.startup_selection = 0;
  list.selection = 0;
  std::optional<std::uint32_t> focused = row(0);
  const std::vector<Key> down{Key::named_key("ArrowDown")};
  // With no rows, neither the click, the key nor the preset start-up value leaves a selection, and
  // nothing is activated.
  EXPECT_EQ(list.select(focused, row(0), down, 0.0, false), std::nullopt);
  EXPECT_EQ(list.selection, std::nullopt);
}

}  // namespace
}  // namespace portfolio
