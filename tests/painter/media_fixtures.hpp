// Small pictures encoded as WebP for the media tests, and a recorder of the cache's uploads.
#pragma once

#include <webp/encode.h>

#include <cstdint>
#include <vector>

#include "classes/media_cache.hpp"

namespace portfolio::testing {

inline std::vector<std::uint8_t> solid_rgba(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                                            std::uint8_t b) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  }
  return px;
}

inline std::vector<std::uint8_t> encode_webp(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h) {
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(w), static_cast<int>(h),
                                                  static_cast<int>(w * 4), &out);
  std::vector<std::uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

struct RecordedUploads final : MediaUploads {
  std::vector<std::uint64_t> colour_grids;  // projects, in order
  std::vector<std::uint32_t> stills;        // slots, in order
  std::uint64_t videos = 0;
  void write_colour_grid(std::uint64_t project, std::span<const std::uint8_t>) override { colour_grids.push_back(project); }
  void write_still(std::uint32_t slot, std::span<const std::uint8_t>) override { stills.push_back(slot); }
  void write_video(const VideoFrame&) override { ++videos; }
  std::uint32_t video_width() const override { return 1280; }
  std::uint32_t video_height() const override { return 720; }
};

// A clock that never waits: frames are published at once.
struct ImmediateClock final : tessarin::video::PlaybackClock {
  time_point now() override { return {}; }
  void sleep_until(time_point) override {}
};

// Publishes `frame` as the playback's newest frame.
inline void publish(VideoPlayback& playback, VideoFrame frame, std::uint64_t& counter) {
  ImmediateClock clock;
  tessarin::video::PlaybackClock::time_point start{};
  playback.present(std::move(frame), counter, start, clock);
}

}  // namespace portfolio::testing
