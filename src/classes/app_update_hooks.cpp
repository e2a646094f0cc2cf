// The frame update's media and tracker steps: the painter's fonts, the picture jobs, the presented
// project's still and video, and the tracker over the presented cassette. They do nothing until
// the media workers, the painter and the tracker are part of the app.
#include "classes/app.hpp"

namespace portfolio {

void App::take_painter_fonts(tessarin::FrameContext&) {}
void App::queue_picture_jobs(tessarin::FrameContext&) {}
void App::on_presented_changed(std::optional<PickCandidate>) {}
void App::request_presented_still(tessarin::FrameContext&) {}
void App::draw_tracker(tessarin::FrameContext&) {}
void App::update_presented_video(tessarin::FrameContext&) {}

}  // namespace portfolio
