// The embedded clips and what the authoring tool was told to make of each (tools/make_content's
// project table: seconds, frames per second, B-frames, "+faststart").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets.hpp"

namespace tessarin::video::testing {

struct AuthoredClip {
  std::string_view slug;
  int seconds;
  int fps;
  int b_frames;
  bool fast_start;  // movie box before the media data
};

inline const std::vector<AuthoredClip>& authored_clips() {
  static const std::vector<AuthoredClip> clips = {
      {"afterimage", 3, 30, 0, true},      {"halden-ceramics", 3, 30, 2, true},
      {"kiln-journal", 4, 25, 2, false},   {"lantern-sessions", 2, 25, 0, true},
      {"mosaic-transit-map", 3, 25, 0, true}, {"neon-orchard", 2, 30, 2, true},
      {"orrery", 4, 24, 3, false},         {"quiet-hours", 3, 30, 2, false},
      {"signal-garden", 3, 24, 0, true},
  };
  return clips;
}

// The bytes of the embedded clip "projects/<slug>.<hash>.mp4".
inline std::optional<std::span<const std::uint8_t>> clip_bytes(std::string_view slug) {
  for (const Asset& a : asset_table()) {
    const std::string prefix = "projects/" + std::string(slug) + ".";
    if (a.name.starts_with(prefix) && a.name.ends_with(".mp4") && a.name.size() == prefix.size() + 12)
      return a.bytes;
  }
  return std::nullopt;
}

}  // namespace tessarin::video::testing
