// App::update: the application's whole per-frame behaviour, in its fixed order: loader results,
// the chrome and the logo region, the sound switch, the project list, the pointer and the keys,
// the render resolution, the tower's motion, the camera with the visible copies and the hover
// pick, the presented cassette with its media and tracker, the frame's sounds, the list text and
// the cursor.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "classes/app.hpp"
#include "classes/app_overlay.hpp"
#include "desktop.hpp"
#include "gpu/gpu_context.hpp"

namespace portfolio {
namespace {

// The synth's message ring of the audio output. Until the output has started (the windowed run
// waits for the first gesture) nothing reads the ring, so nothing is queued: a ring filled by a
// minute of energy messages would drop every later message with a line each frame. A switch
// message refused here stays pending and goes once the output runs.
class AudioSink final : public SynthSink {
 public:
  explicit AudioSink(tessarin::audio::AudioOutput& audio) : audio_(audio) {}
  bool push(const tessarin::audio::SynthMessage& message) override {
    return audio_.started() && audio_.send_message(message);
  }

 private:
  tessarin::audio::AudioOutput& audio_;
};

// The tower's view of the rest of the frame: the overlay's regions, the list and the pick.
class AppTowerWorld final : public TowerWorld {
 public:
  AppTowerWorld(const RegionLookup& regions, const ProjectList& list, float logical_height, double t,
                const CameraOutputs& camera, std::span<const PileBox> boxes,
                std::span<const PickCandidate> candidates)
      : regions_(regions), list_(list), height_(logical_height), t_(t), camera_(camera), boxes_(boxes),
        candidates_(candidates) {}
  bool on_overlay(float x, float y) const override { return regions_.hit(x, y).has_value(); }
  bool on_row_text(float x, float y) const override {
    return list_.selection && list_.row_text_at(x, y, height_, t_).has_value();
  }
  std::optional<PickCandidate> pick(const TowerControl& control) const override {
    return Tower::pick({.view_projection = camera_.view_projection,
                        .eye = camera_.eye,
                        .pointer_ndc = control.pointer_ndc,
                        .yaw = control.yaw},
                       boxes_, candidates_);
  }

 private:
  const RegionLookup& regions_;
  const ProjectList& list_;
  float height_;
  double t_;
  const CameraOutputs& camera_;
  std::span<const PileBox> boxes_;
  std::span<const PickCandidate> candidates_;
};

}  // namespace

void App::update(tessarin::FrameContext& frame) {
  tessarin::Overlay& overlay = frame.overlay;
  tessarin::InputState& input = frame.input;
  const float width = frame.metrics.logical_width;
  const float height = frame.metrics.logical_height;
  const bool reduced = frame.reduced_motion != 0;
  AudioSink sink(frame.audio);
  const OverlayRegions regions(overlay);

  // 1-3. Loader results: fonts, the label atlas, then the picture jobs once and the ready request.
  take_loader_results(frame);

  // 4-5. The chrome first, so the app's own drawing lies above it; then the logo's region.
  overlay.draw_chrome(frame.gpu);
  push_logo_region(overlay);

  // 6. Sound switch and the first gesture; the chrome's bars follow the flag.
  sound_.update(input.pressed_keys, input.pointer_events, overlay.clicked, regions, sink);
  sync_sound_bars(overlay, sound_.sound_on != 0);
  tower_.motion_factor = motion_factor_for(reduced);

  // 7. The list's selection from the keyboard focus, its arrow keys, tweens and activation.
  const std::optional<std::uint64_t> previous_selection = list_.selection;
  if (const auto row = list_.select(overlay.focused, overlay.clicked, input.pressed_keys, frame.t, reduced)) {
    open_project(*row, sink);
  }

  // 8. Presses on row text, the tower's pointer state machine, the wheel, the focus on the
  // selection or the key impulses, and a clicked cassette.
  const std::optional<std::uint64_t> row_pressed =
      press_on_row_text(list_, previous_selection.has_value(), input.pointer_events, height, frame.t);
  {
    const AppTowerWorld world(regions, list_, height, frame.t, camera_, pile_.boxes, pick_candidates_);
    const std::optional<std::uint64_t> box = handle_pointer_events(tower_, input.pointer_events, width, height, world);
    apply_wheel(tower_, input.wheel_delta[1]);
    if (row_pressed) open_project(*row_pressed, sink);
    focus_selection(tower_, list_.selection, previous_selection, pile_.boxes, pile_.period);
    if (!list_.selection) apply_arrow_keys(tower_, input.pressed_keys);
    if (box && *box < pile_.boxes.size()) open_project(pile_.boxes[*box].project_index, sink);
  }

  // 9-10. The render scale follows the frame times; targets change only with the integer size.
  const float dt = std::min(frame.dt, 0.1f);
  if (dynamic_resolution_ && resolution_.step(dt, look_.target_rate)) {
    post_.set_render_size(frame.gpu, render_size_for(width, height, resolution_.scale));
  }

  // 11. Motion; a period wrap moves the previous view-projection with the tower.
  if (const float shift = integrate_motion(tower_, dt, look_.idle_spin, pile_.period); shift != 0.0f) {
    previous_view_projection_ = previous_view_projection_ * translation(0.0f, shift, 0.0f);
  }

  // 12. Camera, lights, the copies of the pile in view with their pick candidates, the hover pick.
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
  {
    const AppTowerWorld world(regions, list_, height, frame.t, camera_, pile_.boxes, pick_candidates_);
    update_hover_pick(tower_, world);
  }

  // 13-16. The presented cassette, its still, the painter layer with the tracker, its video.
  update_presented_cassette();
  const std::optional<std::uint64_t> project = presented_project();
  if (project) request_presented_media(frame, *project);
  draw_tracker(frame);  // starts the painter's frame
  present_video(project);

  // 17. The frame's sounds, then the spin energy and the volume.
  sound_.send_frame(tower_.velocity, look_.volume, sink);

  // 18-19. The list text with the rows' regions, and the cursor.
  draw_list_rows(overlay, height, frame.t);
  request_cursor(frame);
}

void App::take_loader_results(tessarin::FrameContext& frame) {
  install_fonts();
  if (labels_receiver_ && labels_receiver_->valid() &&
      labels_receiver_->wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    std::optional<LabelAtlas> atlas = take_label_atlas(*labels_receiver_);
    labels_receiver_.reset();
    if (atlas) {
      install_label_atlas(frame.gpu, *atlas);
      pictures_pending_ = 1;
    }
  }
  if (pictures_pending_ != 0) {
    pictures_pending_ = 0;
    queue_picture_jobs();
    frame.window.ready = 1;
  }
}

void App::open_project(std::uint64_t project, SynthSink& sink) {
  if (projects_ == nullptr || project >= projects_->size()) return;
  const std::optional<std::string>& url = (*projects_)[project].url;
  if (!url) return;
  sink.push(click_message());
  tessarin::open_link(*url);
}

void App::update_presented_cassette() {
  presented_ = presented_cassette(tower_.focus, tower_.hover_pick);
  const std::span<const Project> projects = projects_ != nullptr ? std::span<const Project>(*projects_)
                                                                 : std::span<const Project>{};
  present_cassette(tracker_, presented_, pile_.boxes, projects, sound_);
}

std::optional<std::uint64_t> App::presented_project() const {
  if (!presented_ || presented_->box_index >= pile_.boxes.size()) return std::nullopt;
  return pile_.boxes[presented_->box_index].project_index;
}

void App::request_cursor(tessarin::FrameContext& frame) {
  const tessarin::InputState& input = frame.input;
  const float height = frame.metrics.logical_height;
  if (list_.selection && list_.row_text_at(input.position[0], input.position[1], height, frame.t)) {
    frame.window.cursor = tessarin::Cursor::Pointer;
  } else if (frame.overlay.hovered || input.touch != 0) {
    // The runner shows the pointing hand over a hovered overlay element; the app draws no reticle
    // there.
    frame.window.cursor = tessarin::Cursor::Default;
  } else {
    frame.window.cursor = tessarin::Cursor::None;
  }
}

void App::rebuild_visible_copies(tessarin::GpuContext& gpu) {
  const VisibleCopies copies = find_visible_copies(box_heights_, pile_.period, camera_.base_height);
  if (copies == copies_ && frame_counter_ > 0) return;
  copies_ = copies;
  collect_pick_candidates(copies_, pile_.period, pick_candidates_);
  for (CassettePart& part : mesh_.parts) collect_visible_instances(part, copies_, pile_.period);
  write_scene_instances(draws_, gpu.queue, mesh_.parts);
}

}  // namespace portfolio
