// The App's painter and media steps: fonts from their loader, the picture jobs, the presented
// project's still and clip, the painter's frame start and the render side's media results.
#include <chrono>

#include "classes/app.hpp"
#include "classes/presented_media.hpp"

namespace portfolio {

void App::install_fonts() {
  if (!fonts_receiver_ || !fonts_receiver_->valid()) return;
  if (fonts_receiver_->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  try {
    painter_.set_fonts(fonts_receiver_->get());
    fonts_receiver_.reset();
  } catch (const std::future_error&) {
    // The loader ended without sending: nothing changes.
  }
}

void App::queue_picture_jobs() {
  if (!media_.queue) return;
  for (std::uint64_t k = 0; k < media_.sources.pictures.size(); ++k) {
    if (const auto& bytes = media_.sources.pictures[k]) {
      media_.queue->push({.kind = MEDIA_PICTURE, .project = k, .bytes = *bytes}, false);
    }
  }
}

void App::request_presented_media(const tessarin::FrameContext& frame, std::uint64_t project) {
  if (project >= media_.project_count()) return;
  portfolio::request_presented_still(media_, media_textures_, project, frame.offscreen != 0);
}

void App::begin_painter_frame(const tessarin::FrameContext& frame) {
  painter_.begin_frame(frame.metrics.render_scale, {frame.metrics.logical_width, frame.metrics.logical_height});
  painter_gpu_.uploads->lend(painter_.instances);
}

void App::present_video(std::optional<std::uint64_t> project) {
  if (project && *project >= media_.project_count()) project.reset();
  portfolio::present_video(media_, project);
}

void App::handle_media_results(gpu::CommandEncoder& encoder) {
  media_.receive_waiting(media_textures_);
  media_.upload_video_frame(media_textures_);
  media_textures_.record_video_copy(encoder);
}

}  // namespace portfolio
