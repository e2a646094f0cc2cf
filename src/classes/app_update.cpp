// App::update: loader results, readiness, the tower's motion, the camera and the visible copies.
// The interactive steps (sound controls, project list, pointer state machine, dynamic
// resolution, tracker and media) are not wired yet; the tower spins at its idle rate.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "classes/app.hpp"
#include "gpu/gpu_context.hpp"

namespace portfolio {

void App::update(tessarin::FrameContext& frame) {
  // Painter fonts from their loader, when it has delivered.
  install_fonts();
  // Label atlas from its loader, when one delivers.
  if (labels_receiver_ && labels_receiver_->valid() &&
      labels_receiver_->wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    std::optional<LabelAtlas> atlas = take_label_atlas(*labels_receiver_);
    labels_receiver_.reset();
    if (atlas) {
      install_label_atlas(frame.gpu, *atlas);
      pictures_pending_ = 1;
    }
  }
  // Picture jobs go to the media workers once; readiness is raised on the same frame.
  if (pictures_pending_ != 0) {
    pictures_pending_ = 0;
    queue_picture_jobs();
    frame.window.ready = 1;
  }

  const float dt = std::min(frame.dt, 0.1f);
  tower_.motion_factor = frame.reduced_motion != 0 ? 0.35f : 1.0f;
  if (frame.input.inside != 0) {
    tower_.pointer_ndc = {frame.input.pointer_ndc[0], frame.input.pointer_ndc[1]};
  } else {
    tower_.pointer_ndc = {};
  }

  // Tower motion: free spin, easing of the height.
  const float safe_dt = dt > 0.0f ? dt : 0.0f;
  tower_.motion_clock += safe_dt;
  tower_.impulse *= std::exp(-1.1f * safe_dt);
  tower_.hover_amount += (1.0f - tower_.hover_amount) * (1.0f - std::exp(-4.0f * safe_dt));
  const float spin = tower_.hover_amount * look_.idle_spin * tower_.motion_factor + tower_.impulse;
  tower_.velocity = spin;
  tower_.yaw += spin * safe_dt;
  // Whole turns are dropped so the angle keeps its precision over long runs.
  constexpr float turn = 6.2831853f;
  if (std::abs(tower_.yaw) > 64.0f * turn) tower_.yaw = std::fmod(tower_.yaw, turn);
  const float period = static_cast<float>(pile_.period);
  if (period > 0.0f && std::abs(tower_.height) > period / 2.0f) {
    const float shift = period * std::round(tower_.height / period);
    tower_.height_target -= shift;
    previous_view_projection_ = previous_view_projection_ * translation(0.0f, shift, 0.0f);
    tower_.height -= shift;
  }
  tower_.height += (tower_.height_target - tower_.height) * (1.0f - std::exp(-3.0f * safe_dt));

  // Camera, lights and the copies of the pile in view.
  update_camera(camera_, tower_.pointer_smoothed,
                {.dt = dt,
                 .motion_clock = tower_.motion_clock,
                 .motion_factor = tower_.motion_factor,
                 .height = tower_.height,
                 .yaw = tower_.yaw,
                 .pointer_ndc = tower_.pointer_ndc,
                 .camera_sway = look_.camera_sway,
                 .render_width = post_.size.width,
                 .render_height = post_.size.height});
  rebuild_visible_copies(frame.gpu);

  // The painter layer starts empty each frame (the tracker drawing and the presented project's
  // media requests join here); no project is presented yet, so no clip plays.
  begin_painter_frame(frame);
  present_video(std::nullopt);
}

void App::rebuild_visible_copies(tessarin::GpuContext& gpu) {
  const VisibleCopies copies = find_visible_copies(box_heights_, pile_.period, camera_.base_height);
  if (copies == copies_ && frame_counter_ > 0) return;
  copies_ = copies;
  for (CassettePart& part : mesh_.parts) collect_visible_instances(part, copies_, pile_.period);
  write_scene_instances(draws_, gpu.queue, mesh_.parts);
}

}  // namespace portfolio
