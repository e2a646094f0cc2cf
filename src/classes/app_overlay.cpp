// The app's overlay drawing: the logo region, the project rows (their texts, underlines and
// regions) and the chrome's sound bars.
#include "classes/app_overlay.hpp"

#include "classes/app.hpp"

namespace portfolio {

namespace {
constexpr std::uint32_t logo_id = 20479;
constexpr tessarin::Color row_colour{242.0f / 255.0f, 242.0f / 255.0f, 242.0f / 255.0f, 1.0f};
}  // namespace

void sync_sound_bars(tessarin::Overlay&, bool) {}

void App::make_project_rows(tessarin::Overlay&, const std::vector<Project>& projects) {
  list_.rows.clear();
  list_.rows.reserve(projects.size());
  for (std::size_t k = 0; k < projects.size(); ++k) list_.rows.push_back(ProjectRow::create(0, 0.0f));
}

void App::push_logo_region(tessarin::Overlay& overlay) {
  const float m = overlay.viewport.logical_width > 640.0f ? 24.0f : 16.0f;
  overlay.push_hit_region({.id = logo_id, .rect = {m, m, 114.0f, 22.0f}, .enabled = 1});
  tessarin::InteractionState& state = overlay.state(logo_id);
  // This region lies over the chrome's logo link and wins its clicks: it opens the same site.
  if (!site_link_.empty() && (!state.link || *state.link != site_link_)) state.link = site_link_;
}

void App::draw_list_rows(tessarin::Overlay& overlay, float logical_height, double t) {
  for (std::uint64_t k = 0; k < list_.rows.size(); ++k) {
    const RowDraw d = list_.row_draw(k, logical_height, t);
    if (d.alpha <= 0.0f) continue;
    const ProjectRow& row = list_.rows[k];
    overlay.opacity = d.alpha;
    overlay.draw_text(row.layout, ProjectList::left, d.y, row_colour);
    if (d.underline_width > 0.0f) overlay.rect({d.underline_x, d.y + 20.0f, d.underline_width, 1.0f}, row_colour, 0.0f);
  }
  for (std::uint64_t k = 0; k < list_.rows.size(); ++k) {
    const auto id = static_cast<std::uint32_t>(row_id_base + k);
    overlay.push_hit_region({.id = id, .rect = {-100000.0f, -100000.0f, 1.0f, 1.0f}, .enabled = 0});
    overlay.state(id);
  }
  overlay.opacity = 1.0f;
}

}  // namespace portfolio
