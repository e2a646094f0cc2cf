// The frame update's tracker step: each frame the painter's start, the tracker's clocks, the
// projection of the presented cassette's features, their drawing with the presented project's
// media (queueing the ticks of features showing for the first time) and the reticle.
#include <algorithm>

#include "classes/app.hpp"
#include "classes/tracker_draw.hpp"

namespace portfolio {

// The frame time is clamped to 0 to 0.1 s, so a long stall (say 0.5 s) advances the tracker's
// clocks and features by 0.1 s at most, and a negative time by nothing.
void App::draw_tracker(tessarin::FrameContext& frame) {
  const float dt = std::clamp(frame.dt, 0.0f, 0.1f);
  const float width = frame.metrics.logical_width;
  const float height = frame.metrics.logical_height;
  begin_painter_frame(frame);
  // Tracker text is prepared again only when the painter's scale differs from the last prepared
  // one, and only once the projects and fonts exist; recording the scale makes later frames at the
  // same scale skip it.
  if (projects_ != nullptr && painter_.has_fonts() && painter_.scale != text_prepared_scale_) {
    text_prepared_scale_ = painter_.scale;
    prepare_tracker_text(painter_, *projects_);
  }

  const TrackerPattern* pattern = tracker_.pattern ? &*tracker_.pattern : nullptr;
  // An address counts only when the pattern's project index lies within the project list and that
  // project has a url.
  const bool has_address = pattern != nullptr && projects_ != nullptr && pattern->project < projects_->size() &&
                           (*projects_)[pattern->project].url.has_value();
  // The reticle target is -1 during a drag that has moved at least click_distance, 1 over a
  // pattern with an address, and 0 otherwise; the drag wins over the address.
  float reticle_target = 0.0f;
  if (tower_.dragging != 0 && tower_.drag_distance >= click_distance) {
    reticle_target = -1.0f;
  } else if (has_address) {
    reticle_target = 1.0f;
  }
  advance_tracker(tracker_, {.dt = dt,
                             .pointer_inside = tower_.inside != 0,
                             .touch = tower_.touch != 0,
                             .overlay_hovered = frame.overlay.hovered.has_value(),
                             .pointer_ndc = tower_.pointer_ndc,
                             .width = width,
                             .height = height,
                             .focused = tower_.focus.has_value(),
                             .reticle_target = reticle_target});

  TrackerDraw draw{.view_projection = camera_.view_projection};
  // Features are projected and updated only when the pattern's box index lies within the pile;
  // otherwise the draw carries just the view-projection, with its model and media left at their
  // defaults.
  if (pattern != nullptr && pattern->box < pile_.boxes.size()) {
    const PileBox& box = pile_.boxes[pattern->box];
    project_features(tracker_, box, {.view_projection = camera_.view_projection,
                                     .eye = camera_.eye,
                                     .yaw = camera_.yaw,
                                     .width = width,
                                     .height = height});
    update_features(tracker_, dt);
    draw.model = presented_model(box, pattern->copy_offset, camera_.yaw);
    draw.media = tracker_media(media_, pattern->project);
  }
  // The qualified name reaches the namespace's free function; unqualified, the name would find
  // this member and call itself.
  portfolio::draw_tracker(painter_, tracker_, draw, sound_);
}

}  // namespace portfolio
