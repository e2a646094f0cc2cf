// [SECTION] Construction and lookups
// [SECTION] Still requests
// [SECTION] Results
// [SECTION] Video frames
#include "classes/media_cache.hpp"

#include <algorithm>
#include <cmath>

namespace portfolio {

// [SECTION] Construction and lookups

MediaCache::MediaCache(std::shared_ptr<MediaQueue> q, MediaReceiver r, MediaSources s)
    : results(std::move(r)), queue(std::move(q)), sources(std::move(s)) {
  // Both source lists are padded to the same count, so that one project number indexes every
  // per-project table below. A project with only one kind of media still gets an empty entry in
  // the other list.
  const std::size_t n = std::max(sources.pictures.size(), sources.videos.size());
  sources.pictures.resize(n);
  sources.videos.resize(n);
  // The one extra slot covers the push in receive_video when no clip could be evicted.
  open_clips.reserve(open_clip_limit + 1);
  video_requested.assign(n, 0);
  still_requested.assign(n, 0);
  still_failed.assign(n, 0);
  analyses.resize(n);
  // Each analysis starts with a zeroed grid of full size. The later copies into it and
  // video_luma_grid therefore never need to resize it.
  for (ProjectAnalysis& a : analyses) a.luma.assign(std::size_t{luma_grid_columns} * luma_grid_rows, 0.0f);
}

std::optional<std::uint32_t> MediaCache::still_slot(std::uint64_t project) const {
  for (std::uint32_t k = 0; k < still_slot_count; ++k)
    if (still_slots[k] == project) return k;
  return std::nullopt;
}

bool MediaCache::still_pending(std::uint64_t project) const {
  return project < still_requested.size() && still_requested[project] != 0;
}

OpenClip* MediaCache::open_clip(std::uint64_t project) {
  for (OpenClip& clip : open_clips)
    if (clip.project == project) return &clip;
  return nullptr;
}
const OpenClip* MediaCache::open_clip(std::uint64_t project) const {
  for (const OpenClip& clip : open_clips)
    if (clip.project == project) return &clip;
  return nullptr;
}

void MediaCache::touch_clip(std::uint64_t project) {
  const auto it = std::find_if(open_clips.begin(), open_clips.end(),
                               [&](const OpenClip& c) { return c.project == project; });
  // Moving the touched clip to the end keeps open_clips in order from least to most recently
  // touched. receive_video relies on this order when it evicts the first unfocused clip.
  if (it != open_clips.end()) std::rotate(it, it + 1, open_clips.end());
}

bool MediaCache::request_video(std::uint64_t project) {
  // Requests are refused for a project out of range, one already pending, or one with no video
  // source. The pending flag is cleared only when receive_video gets the result.
  if (project >= video_requested.size() || video_requested[project] != 0 || !sources.videos[project]) return false;
  video_requested[project] = 1;
  if (queue) queue->push({.kind = MEDIA_VIDEO, .project = project, .bytes = *sources.videos[project]}, true);
  return true;
}

void MediaCache::stop_clips() {
  // Stopping is only signalled through the atomic flag. Clearing the list does not wait for the
  // decoding to end.
  for (OpenClip& clip : open_clips) clip.playback->stop.store(1, std::memory_order_relaxed);
  open_clips.clear();
}

void MediaCache::shut_down(MediaWorkers& workers) {
  // Clips are stopped and the queue is closed before the join, so the workers get no further jobs
  // while the join waits for them.
  stop_clips();
  if (queue) queue->close();
  workers.join();
  // Results nobody will apply: a clip opened after the last frame must not keep decoding.
  for (MediaResult& result : results.close()) {
    if (auto* video = std::get_if<VideoResult>(&result); video && video->playback) {
      video->playback->stop.store(1, std::memory_order_relaxed);
    }
  }
}

// [SECTION] Still requests

void MediaCache::request_still(std::uint64_t project) {
  // The clock advances on every request, so slot stamps record recency. For a still that is
  // already resident, only its stamp is refreshed and nothing is queued.
  ++clock;
  if (const auto slot = still_slot(project)) {
    stamps[*slot] = clock;
    return;
  }
  if (project >= still_requested.size()) return;
  // A pending still is not queued twice. A still that failed is never asked for again, because
  // still_failed is not cleared here.
  if (still_requested[project] == 0 && still_failed[project] == 0 && sources.pictures[project]) {
    still_requested[project] = 1;
    if (queue) queue->push({.kind = MEDIA_STILL, .project = project, .bytes = *sources.pictures[project]}, true);
  }
}

// [SECTION] Results

void MediaCache::receive(MediaUploads& uploads, MediaResult result) {
  if (auto* picture = std::get_if<PictureResult>(&result)) {
    receive_picture(uploads, *picture);
  } else {
    receive_video(std::get<VideoResult>(result));
  }
}

std::size_t MediaCache::receive_waiting(MediaUploads& uploads) {
  std::size_t applied = 0;
  MediaResult result;
  while (results.try_receive(result)) {
    receive(uploads, std::move(result));
    result = MediaResult{};
    ++applied;
  }
  return applied;
}

void MediaCache::receive_picture(MediaUploads& uploads, PictureResult& result) {
  const std::uint64_t p = result.project;
  if (p >= analyses.size()) return;
  if (result.decoded == 0) {
    // The picture did not decode: the still job is answered and not asked for again.
    if (result.still != 0) {
      still_requested[p] = 0;
      still_failed[p] = 1;
    }
    return;
  }
  ProjectAnalysis& a = analyses[p];
  // The analysis is taken once per project, from the first decoded picture result. Later results
  // leave the stored brightness and grid as they are.
  if (a.analysed == 0) {
    a.analysed = 1;
    a.bright = result.analysis.bright;
    std::copy_n(result.analysis.luma.begin(), std::min(a.luma.size(), result.analysis.luma.size()), a.luma.begin());
    // The colour grid is skipped when this project's video frames were the ones last uploaded.
    if (video_project != p) uploads.write_colour_grid(p, result.analysis.colour);
  }
  if (result.pixels.empty()) {
    if (result.still != 0) {
      // A still job for a picture that is not 1920 x 1080: nothing will ever be resident.
      still_requested[p] = 0;
      still_failed[p] = 1;
    }
    return;
  }
  // Any decoded still clears the pending flag, even when the project is already resident.
  still_requested[p] = 0;
  if (still_slot(p)) return;  // already resident: the stamp stays
  std::uint32_t s = 0;
  bool empty = false;
  // An empty slot is preferred. Otherwise the slot with the smallest stamp, meaning the least
  // recently requested or filled, is replaced. Example: stamps 5, 2 and 9 pick slot 1.
  for (std::uint32_t k = 0; k < still_slot_count; ++k) {
    if (!still_slots[k]) {
      s = k;
      empty = true;
      break;
    }
  }
  if (!empty) {
    for (std::uint32_t k = 1; k < still_slot_count; ++k)
      if (stamps[k] < stamps[s]) s = k;
  }
  // The project that held the slot is marked non-resident before its slot is overwritten.
  if (still_slots[s]) analyses[*still_slots[s]].resident = 0;
  uploads.write_still(s, result.pixels);
  still_slots[s] = p;
  ++clock;
  stamps[s] = clock;
  a.resident = 1;
}

void MediaCache::receive_video(VideoResult& result) {
  const std::uint64_t p = result.project;
  if (!result.playback) return;
  // A result for an unknown project is stopped at once, because no clip entry will ever hold its
  // playback.
  if (p >= analyses.size()) {
    result.playback->stop.store(1, std::memory_order_relaxed);
    return;
  }
  video_requested[p] = 0;
  // Only the focused project's clip keeps playing; every other new clip starts paused.
  if (focused_video != p) result.playback->paused.store(1, std::memory_order_relaxed);
  // At the limit, the first unfocused clip is stopped and removed; it is the least recently
  // touched one. If every open clip is the focused one, nothing is removed and the list grows past
  // the limit by one.
  if (open_clips.size() >= open_clip_limit) {
    auto victim = std::find_if(open_clips.begin(), open_clips.end(),
                               [&](const OpenClip& c) { return focused_video != c.project; });
    if (victim != open_clips.end()) {
      victim->playback->stop.store(1, std::memory_order_relaxed);
      open_clips.erase(victim);
    }
  }
  open_clips.push_back(OpenClip{.project = p,
                                .playback = std::move(result.playback),
                                .duration = result.duration,
                                .last_frame = result.frame,
                                .width = result.width,
                                .height = result.height,
                                .colour = result.colour,
                                .flags = result.flags});
}

// [SECTION] Video frames

void MediaCache::upload_video_frame(MediaUploads& uploads) {
  if (!focused_video) return;
  const std::uint64_t p = *focused_video;
  OpenClip* clip = open_clip(p);
  if (clip == nullptr) return;
  const VideoPlayback& playback = *clip->playback;
  // Nothing newer than the last frame taken has been published, so the lock is not taken.
  if (playback.published_count() <= clip->last_frame) return;
  // The frame is uploaded while the playback's latest slot is locked: a frame the decoding thread
  // staged in an upload slot is only taken from it, any other is copied into staging. The
  // decoding thread waits for the lock only when it publishes the next frame meanwhile.
  playback.with_latest([&](const VideoFrame* frame) {
    if (frame == nullptr) return;
    // The sequence is recorded before the size checks, so a frame that is rejected is not tried
    // again on the next call.
    clip->last_frame = frame->sequence;
    const std::uint64_t w = frame->width, h = frame->height;
    // Chroma rows hold interleaved Cb/Cr pairs for half the width, rounded up. Example: a width of
    // 5 gives 3 pairs, which is a 6-byte row, and a height of 5 gives 3 chroma rows.
    const std::uint64_t chroma_row = 2 * ((w + 1) / 2);
    if (w != uploads.video_width() || h != uploads.video_height() || frame->luma.size() < w * h ||
        frame->chroma.size() < chroma_row * ((h + 1) / 2)) {
      return;  // the previous frame stays on screen
    }
    uploads.write_video(*frame);
    video_project = p;
    if (p >= analyses.size()) return;
    std::vector<float>& grid = analyses[p].luma;
    // A grid that the analyse callback filled at publish time is copied. A frame without one, or
    // with a grid of a different size, is analysed here while the lock is held.
    if (frame->analysis.size() == grid.size()) {
      std::copy(frame->analysis.begin(), frame->analysis.end(), grid.begin());  // made by the decoding thread
    } else {
      video_luma_grid(*frame, clip->flags, grid);
    }
  });
}

void analyse_frames_when_published(VideoPlayback& playback, ColourFlags flags) {
  // The flags are captured by value, and each frame's grid is sized before it is filled, so
  // upload_video_frame finds a matching size and copies it.
  playback.analyse = [flags](VideoFrame& frame) {
    frame.analysis.resize(std::size_t{luma_grid_columns} * luma_grid_rows);
    video_luma_grid(frame, flags, frame.analysis);
  };
}

void video_luma_grid(const VideoFrame& frame, ColourFlags flags, std::span<float> grid) {
  const std::uint64_t w = frame.width, h = frame.height;
  const std::uint64_t chroma_row = 2 * ((w + 1) / 2);
  // Bad input leaves the grid unchanged instead of writing partial values. This covers an empty
  // frame, short planes, or a grid too small.
  if (w == 0 || h == 0 || frame.luma.size() < w * h || frame.chroma.size() < chroma_row * ((h + 1) / 2) ||
      grid.size() < std::size_t{luma_grid_columns} * luma_grid_rows) {
    return;
  }
  const auto luma = [&](std::uint64_t x, std::uint64_t y) { return static_cast<double>(frame.luma[y * w + x]); };
  const auto round_byte = [](double v) { return std::round(std::clamp(v, 0.0, 1.0) * 255.0); };
  for (std::uint32_t j = 0; j < luma_grid_rows; ++j) {
    for (std::uint32_t i = 0; i < luma_grid_columns; ++i) {
      // Each cell's centre is mapped to source pixels with the half-pixel offset and clamped to
      // the image. Every cell therefore samples inside the frame, even when there are more cells
      // than pixels.
      const double x = std::clamp((i + 0.5) * static_cast<double>(w) / luma_grid_columns - 0.5, 0.0,
                                  static_cast<double>(w - 1));
      const double y = std::clamp((j + 0.5) * static_cast<double>(h) / luma_grid_rows - 0.5, 0.0,
                                  static_cast<double>(h - 1));
      const std::uint64_t x0 = static_cast<std::uint64_t>(x), y0 = static_cast<std::uint64_t>(y);
      // The neighbour is clamped, so a sample on the last row or column reads the edge pixel twice
      // instead of past the plane.
      const std::uint64_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
      const double tx = x - static_cast<double>(x0), ty = y - static_cast<double>(y0);
      double Y = ((luma(x0, y0) * (1 - tx) + luma(x1, y0) * tx) * (1 - ty) +
                  (luma(x0, y1) * (1 - tx) + luma(x1, y1) * tx) * ty) / 255.0;
      // Chroma is read from the 2 x 2 block that holds the top-left luma sample, without
      // interpolation.
      const std::uint64_t at = (y0 / 2) * chroma_row + (x0 / 2) * 2;
      double cb = frame.chroma[at] / 255.0 - 0.5019608;
      double cr = frame.chroma[at + 1] / 255.0 - 0.5019608;
      // Limited-range video is expanded to full range before conversion. Full-range values are
      // used as they are.
      if (flags.full_range == 0) {
        Y = (Y - 0.0627451) * 1.1643835;
        cb *= 1.1383928;
        cr *= 1.1383928;
      }
      double r, g, b;
      // The BT.601 or BT.709 YCbCr-to-RGB coefficients are applied, depending on the clip's flags.
      if (flags.bt601 != 0) {
        r = Y + 1.402 * cr;
        g = Y - 0.344136 * cb - 0.714136 * cr;
        b = Y + 1.772 * cb;
      } else {
        r = Y + 1.5748 * cr;
        g = Y - 0.1873 * cb - 0.4681 * cr;
        b = Y + 1.8556 * cb;
      }
      // Each channel is clamped and rounded to a byte first, so the value is the Rec. 709
      // luminance of the 8-bit RGB pixel, scaled to 0..1.
      grid[std::size_t{j} * luma_grid_columns + i] =
          static_cast<float>((0.2126 * round_byte(r) + 0.7152 * round_byte(g) + 0.0722 * round_byte(b)) / 255.0);
    }
  }
}

}  // namespace portfolio
