/*
 * Checks that each project becomes one laid-out text row, its name in the chrome colour followed
 * by a grey run with client, year and, for a project without a url, "(Offline)". The rows are
 * compared with layouts rebuilt from the expected spans and options. Because equal spans and
 * options return the same cached handle without adding a layout, a match proves the row text and
 * styling exactly.
 */
#include "classes/chrome_texts.hpp"

#include "overlay_fixture.hpp"

namespace portfolio {
namespace {

using tessarin::Color;
using tessarin::TextSpan;

TEST(ProjectRowText, NameThenClientYearAndOfflineInGrey) {
  tessarin::Overlay overlay(tessarin::testing_overlay::shared_context());
  EXPECT_TRUE(layout_project_rows(overlay, {}).empty());  // no chrome, no font: no rows
  overlay.load_chrome(tessarin::testing_overlay::chrome_config());
  // The first project has a url and a full date; the second has no url and only a year. Its row is
  // the one expected to carry "(Offline)".
  const Project projects[] = {
      {.client = "Lantern Records", .date = "2019-04-02", .id = "a", .name = "Night Signals", .url = "https://a.test/"},
      {.client = "Orrery Labs", .date = "2021", .id = "b", .name = "Slow Orbit"},
  };
  const std::vector<RowText> rows = layout_project_rows(overlay, projects);
  ASSERT_EQ(rows.size(), 2u);
  // The same spans and options give the same cached layout: the rows were laid out from exactly these.
  const tessarin::TextOptions options{.font = overlay.chrome->font, .letter_spacing = -0.2f, .line_height = 22.0f,
                                      .size = 14.0f};
  // The channels are 242/255 ≈ 0.949, the fixture's chrome grey, at alpha 0.45.
  const Color grey{0.949f, 0.949f, 0.949f, 0.45f};
  // Only the year of "2019-04-02" is expected in the row.
  const TextSpan online[] = {{.text = "Night Signals"}, {.text = ", Lantern Records, 2019", .colour = grey}};
  const TextSpan offline[] = {{.text = "Slow Orbit"}, {.text = ", Orrery Labs, 2021 (Offline)", .colour = grey}};
  // The layout count is taken here so the check below proves that both calls were cache hits and
  // created no new layout.
  const std::size_t runs = overlay.layout_count();
  EXPECT_EQ(overlay.text(online, options, std::nullopt), rows[0].handle);
  EXPECT_EQ(overlay.text(offline, options, std::nullopt), rows[1].handle);
  EXPECT_EQ(overlay.layout_count(), runs);
  EXPECT_EQ(rows[1].width, overlay.layout(rows[1].handle).width);
  // A lower bound on width shows the row was really shaped and is not an empty layout.
  EXPECT_GT(rows[1].width, 100.0f);
}

}  // namespace
}  // namespace portfolio
