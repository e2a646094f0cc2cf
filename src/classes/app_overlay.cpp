// The app's overlay drawing: the logo region, the project rows (their texts, underlines and
// regions) and the chrome's sound bars.
#include "classes/app_overlay.hpp"

#include "classes/app.hpp"

namespace portfolio {

namespace {
constexpr std::uint32_t logo_id = 20479;
constexpr std::uint32_t no_layout = 0xFFFFFFFFu;
constexpr tessarin::Color row_colour{242.0f / 255.0f, 242.0f / 255.0f, 242.0f / 255.0f, 1.0f};
}  // namespace

void sync_sound_bars(tessarin::Overlay& overlay, bool sound_on) {
  if (!overlay.chrome) return;
  tessarin::ChromeState& chrome = *overlay.chrome;
  const std::uint8_t on = sound_on ? 1 : 0;
  if (chrome.sound_on == on) return;
  chrome.sound_on = on;
  chrome.bar_change_time = overlay.t;
  const std::optional<tessarin::BarRelease>& release = chrome.config.bar_release;
  const float duration = release && release->kind == tessarin::BarRelease::Kind::Tween ? release->value : 0.4f;
  for (tessarin::ChromeBar& bar : chrome.bars) {
    // At rest on its level, so a stop sinks every bar from where it stands.
    bar.tween = tessarin::Tween::at_rest(bar.tween.curve, duration, bar.level);
    if (on == 0) bar.tween.retarget(0.2f, overlay.t);
  }
}

void App::make_project_rows() {
  list_.rows.clear();
  list_.rows.reserve(project_count_);
  for (std::uint64_t k = 0; k < project_count_; ++k) {
    // Without a chrome there are no row texts: the rows keep their tweens and draw nothing.
    list_.rows.push_back(k < row_texts_.size() ? ProjectRow::create(row_texts_[k].handle, row_texts_[k].width)
                                               : ProjectRow::create(no_layout, 0.0f));
  }
}

tessarin::Rect logo_region(float logical_width) {
  const float m = logical_width > 640.0f ? 24.0f : 16.0f;
  return {m, m, 114.0f, 22.0f};
}

void App::push_logo_region(tessarin::Overlay& overlay) {
  overlay.push_hit_region({.id = logo_id, .rect = logo_region(overlay.viewport.logical_width), .enabled = 1});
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
    if (row.layout < overlay.layout_count()) overlay.draw_text(row.layout, ProjectList::left, d.y, row_colour);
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
