// A small ISO-BMFF (MP4) reader over a file held in memory: the track table with what the clip
// loader needs of each track, and each sample by number. Every length and offset is checked
// against the bytes before it is used; a malformed file gives one error text and nothing is read
// outside the span. The reader borrows the bytes; it must not outlive them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessarin::video {

// What one track says about itself; spans point into the file.
struct Mp4Track {
  bool avc1 = false;                    // first sample description is "avc1" with "avcC"
  bool video_handler = false;           // hdlr says "vide"
  std::uint32_t timescale = 0;
  std::uint64_t duration = 0;           // in timescale units
  std::uint32_t sample_count = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t length_size_minus_one = 3;
  std::vector<std::span<const std::uint8_t>> sps;
  std::vector<std::span<const std::uint8_t>> pps;

  // Sample tables, each the payload after the full-box version and flags.
  std::span<const std::uint8_t> stts, ctts, stss, stsc, stsz, stco;
  std::uint8_t ctts_version = 0;
  bool stz2 = false;
  bool co64 = false;
  bool has_stss = false;
};

// One sample as the file stores it.
struct Mp4Sample {
  std::uint64_t decode_time = 0;      // timescale units
  std::int32_t composition_offset = 0;
  bool sync = false;
  std::span<const std::uint8_t> bytes;
};

enum class SampleAnswer { sample, missing, error };

class Mp4Reader {
 public:
  // Parses the box structure and the track table; the error text when the file is malformed.
  std::optional<std::string> open(std::span<const std::uint8_t> file);

  const std::vector<Mp4Track>& tracks() const { return tracks_; }

  // Sample `number` (1-based) of track `track`: a sample, missing (no such sample) or an error
  // (text in `error`).
  SampleAnswer sample(std::size_t track, std::uint32_t number, Mp4Sample& out, std::string& error);

 private:
  struct Entry {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::uint64_t decode_time = 0;
    std::int32_t composition_offset = 0;
    bool sync = true;
    bool present = false;
  };
  std::optional<std::string> index_track(std::size_t track);

  std::span<const std::uint8_t> file_;
  std::vector<Mp4Track> tracks_;
  std::size_t indexed_track_ = static_cast<std::size_t>(-1);
  std::vector<Entry> index_;
  std::optional<std::string> index_error_;
};

}  // namespace tessarin::video
