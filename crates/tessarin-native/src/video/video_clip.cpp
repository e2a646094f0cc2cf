// VideoClip::load: the first avc1 track of an MP4 file, copied out with its timing.
#include "video/mp4_reader.hpp"
#include "video/video.hpp"

namespace tessarin::video {

namespace {

// duration x 1,000,000 / timescale in whole microseconds, without overflow (saturating).
std::uint64_t whole_microseconds(std::uint64_t duration, std::uint32_t timescale) {
  if (timescale == 0) return 0;
  // Whole seconds and the remainder are scaled apart so the full duration is never multiplied by a
  // million; the remainder is below the timescale, so its product fits in 64 bits.
  const std::uint64_t whole = duration / timescale;
  // For example, 1001 ticks at timescale 30000 give whole 0 and part 33,366 (truncated from
  // 33,366.67).
  const std::uint64_t part = (duration % timescale) * 1'000'000 / timescale;
  // Saturates instead of wrapping when whole * 1,000,000 + part would pass UINT64_MAX.
  if (whole > (UINT64_MAX - part) / 1'000'000) return UINT64_MAX;
  return whole * 1'000'000 + part;
}

}  // namespace

ClipLoad VideoClip::load(std::span<const std::uint8_t> bytes) {
  Mp4Reader reader;
  if (auto error = reader.open(bytes)) return std::move(*error);
  // The track count is the "none found" sentinel.
  std::size_t chosen = reader.tracks().size();
  for (std::size_t i = 0; i < reader.tracks().size(); ++i) {
    if (reader.tracks()[i].avc1) {
      chosen = i;
      break;
    }
  }
  if (chosen == reader.tracks().size()) return std::string("no H.264 track");
  const Mp4Track& track = reader.tracks()[chosen];

  VideoClip clip;
  // A zero timescale leaves presentation times in raw ticks instead of dividing by zero.
  const double t = track.timescale == 0 ? 1.0 : double(track.timescale);
  clip.duration = double(whole_microseconds(track.duration, track.timescale)) / 1e6;
  const std::uint32_t n = track.sample_count;
  // Zero samples or a zero duration fall back to 1/30 s; 2.0 s over 60 samples also gives 1/30 s.
  clip.frame_interval = (n > 0 && clip.duration > 0.0) ? clip.duration / n : 1.0 / 30.0;
  // Only the low two bits count, so the prefix length is always 1 to 4 bytes.
  clip.nal_length_size = (track.length_size_minus_one & 3u) + 1u;
  for (auto s : track.sps) clip.sps.emplace_back(s.begin(), s.end());
  for (auto p : track.pps) clip.pps.emplace_back(p.begin(), p.end());
  clip.samples.reserve(n);
  // Sample numbers start at 1; the `number != 0` test ends the loop if the counter wraps when n is
  // UINT32_MAX.
  for (std::uint32_t number = 1; number <= n && number != 0; ++number) {
    Mp4Sample sample;
    std::string error;
    switch (reader.sample(chosen, number, sample, error)) {
      case SampleAnswer::sample:
        clip.samples.push_back(VideoSample{
            .bytes = std::vector<std::uint8_t>(sample.bytes.begin(), sample.bytes.end()),
            .pts = (double(sample.decode_time) + double(sample.composition_offset)) / t,
            .sync = std::uint8_t(sample.sync ? 1 : 0)});
        break;
      // A missing sample is skipped, so the clip can hold fewer samples than sample_count.
      case SampleAnswer::missing:
        break;
      case SampleAnswer::error:
        // One failed sample ends the load with its text, dropping the samples read so far.
        return error;
    }
  }
  clip.width = track.width;
  clip.height = track.height;
  return clip;
}

}  // namespace tessarin::video
