// The frame update's painter and media steps: the painter's fonts, the picture jobs, and the
// presented project's still and video. The tracker's steps are in app_tracker.cpp.
#include "classes/app.hpp"

namespace portfolio {

void App::take_painter_fonts(tessarin::FrameContext&) { install_fonts(); }
void App::queue_picture_jobs(tessarin::FrameContext&) { queue_picture_jobs(); }

void App::request_presented_still(tessarin::FrameContext& frame) {
  if (tracker_.pattern) request_presented_media(frame, tracker_.pattern->project);
}

void App::update_presented_video(tessarin::FrameContext&) {
  std::optional<std::uint64_t> project;
  if (presented_ && presented_->box_index < pile_.boxes.size()) {
    project = pile_.boxes[presented_->box_index].project_index;
  }
  present_video(project);
}

}  // namespace portfolio
