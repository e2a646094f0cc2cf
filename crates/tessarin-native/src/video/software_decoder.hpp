// SoftwareDecoder: one pass of a clip through OpenH264 (no decoder threads, no error
// concealment), each sample turned into an Annex-B access unit in a reused buffer, and each
// picture given the smallest presentation time still pending. The OpenH264 header stays in
// software_decoder.cpp; this header only forward-declares its interface.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "video/video.hpp"

class ISVCDecoder;

namespace tessarin::video {

// Receives each picture as it comes out of the decoder.
class FrameSink {
 public:
  virtual void operator()(const DecodedPicture& picture) = 0;

 protected:
  ~FrameSink() = default;
};

// Appends the sample's NAL units, each behind 00 00 00 01; a unit cut short by the end of the
// sample (and anything after it) is dropped. nal_length_size is 1 to 4.
void append_annex_b(std::span<const std::uint8_t> sample, std::uint64_t nal_length_size,
                    std::vector<std::uint8_t>& out);

// The thread's error text for a failed OpenH264 call; `message` empty shows as None.
std::string openh264_error(long native, const std::string& message);

class SoftwareDecoder {
 public:
  // A configured decoder for `clip`'s parameter sets, or the error text.
  static std::variant<std::unique_ptr<SoftwareDecoder>, std::string> create(const VideoClip& clip);
  ~SoftwareDecoder();
  SoftwareDecoder(const SoftwareDecoder&) = delete;
  SoftwareDecoder& operator=(const SoftwareDecoder&) = delete;

  void decode(const VideoSample& sample, FrameSink& sink);
  void flush(FrameSink& sink);

 private:
  SoftwareDecoder() = default;

  ISVCDecoder* decoder_ = nullptr;
  bool initialized_ = false;
  std::vector<std::uint8_t> work_;
  std::vector<std::uint8_t> parameter_sets_;
  std::vector<double> pending_;
  std::uint64_t nal_length_size_ = 4;
};

}  // namespace tessarin::video
