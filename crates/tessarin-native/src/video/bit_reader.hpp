// Reading H.264 RBSP bits: most significant bit first, every read checked against the data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessarin::video {

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data, std::uint64_t position = 0)
      : data_(data), position_(position) {}

  std::uint64_t position() const { return position_; }

  // n in [1, 32]; none when fewer than n bits are left (or n is out of range).
  std::optional<std::uint32_t> read_bits(unsigned n);
  // Unsigned Exp-Golomb; none after 32 leading zeros or at the end of the data.
  std::optional<std::uint32_t> read_ue();
  bool skip_ue() { return read_ue().has_value(); }
  // A scaling list of `size` entries (16 or 64), values discarded.
  bool skip_scaling_list(unsigned size);

 private:
  std::span<const std::uint8_t> data_;
  std::uint64_t position_ = 0;
};

// The RBSP of a NAL unit: header byte dropped, emulation-prevention bytes removed.
std::vector<std::uint8_t> rbsp_from_nal(std::span<const std::uint8_t> nal);

}  // namespace tessarin::video
