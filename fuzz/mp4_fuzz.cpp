// Any bytes as an MP4 file: loading gives a clip or an error text, never a read outside the
// input, a crash or a hang; a loaded clip's samples convert to Annex-B within their own bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "video/software_decoder.hpp"
#include "video/video.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarin::video;
  const ClipLoad load = VideoClip::load(std::span<const std::uint8_t>(data, size));
  if (!load.ok()) {
    if (load.error().empty()) std::abort();
    return 0;
  }
  const VideoClip& clip = load.value();
  if (clip.nal_length_size < 1 || clip.nal_length_size > 4) std::abort();
  if (!(clip.frame_interval > 0.0)) std::abort();
  std::uint64_t total = 0;
  std::vector<std::uint8_t> annex_b;
  for (const VideoSample& s : clip.samples) {
    total += s.bytes.size();
    annex_b.clear();
    append_annex_b(s.bytes, clip.nal_length_size, annex_b);
    // Each unit gains a 4-byte start code and loses a 1..4-byte prefix: at most 4x the sample.
    if (annex_b.size() > 4 * s.bytes.size()) std::abort();
  }
  if (total > size) std::abort();
  if (!clip.sps.empty()) {
    const SpsColour colour = read_sps_colour(clip.sps.front());
    if (colour.description().matrix > 2 || colour.flags().full_range > 1) std::abort();
  }
  return 0;
}
