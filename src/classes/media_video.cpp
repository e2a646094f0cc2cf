// Opening a project clip for the media workers.
#include "classes/media_video.hpp"

#include "classes/media_cache.hpp"
#include "classes/video_slots.hpp"

namespace portfolio {

namespace {
tessarin::video::SpsColour first_sps_colour(const tessarin::video::VideoClip& clip) {
  if (clip.sps.empty()) return {};
  return tessarin::video::read_sps_colour(clip.sps.front());
}
}  // namespace

std::optional<OpenedVideo> open_video(std::span<const std::uint8_t> bytes,
                                      tessarin::video::ThreadStart start, std::shared_ptr<VideoSlots> slots) {
  OpenedVideo opened;
  {
    // The first read gives the colour flags only; that clip is released here.
    const tessarin::video::ClipLoad first = tessarin::video::VideoClip::load(bytes);
    opened.flags = first ? first_sps_colour(first.value()).flags() : ColourFlags{};
  }
  tessarin::video::ClipLoad load = tessarin::video::VideoClip::load(bytes);
  if (!load) return std::nullopt;
  tessarin::video::VideoClip clip = std::move(load).value();
  opened.colour = first_sps_colour(clip).description();
  opened.duration = clip.duration;
  opened.width = clip.width;
  opened.height = clip.height;
  opened.playback = std::make_shared<VideoPlayback>();
  opened.playback->loop.store(1, std::memory_order_relaxed);
  analyse_frames_when_published(*opened.playback, opened.flags);
  stage_frames_when_published(*opened.playback, std::move(slots));
  // A thread that cannot start leaves its reason in the playback, which goes with everything else.
  if (!tessarin::video::start_video_thread(std::move(clip), opened.playback, start)) return std::nullopt;
  return opened;
}

}  // namespace portfolio
