// The SPS walk to the VUI's video signal type, and its two colour reductions.
#include "video/bit_reader.hpp"
#include "video/video.hpp"

namespace tessarin::video {

// Bits are taken most significant first; writing the bound as n > total - position_ avoids
// overflow. Example: data {0xA0} with read_bits(3) reads 1, 0, 1 and returns 5.
std::optional<std::uint32_t> BitReader::read_bits(unsigned n) {
  if (n < 1 || n > 32) return std::nullopt;
  const std::uint64_t total = std::uint64_t(data_.size()) * 8;
  if (position_ > total || n > total - position_) return std::nullopt;
  std::uint32_t value = 0;
  for (unsigned i = 0; i < n; ++i) {
    const std::uint64_t bit = position_ + i;
    value = (value << 1) | ((data_[bit / 8] >> (7 - bit % 8)) & 1u);
  }
  position_ += n;
  return value;
}

// Exp-Golomb ue(v): count the zeros before the first 1, then read that many bits. Example: 00101
// gives zeros = 2 and rest = 1, so the value is 3 + 1 = 4.
std::optional<std::uint32_t> BitReader::read_ue() {
  unsigned zeros = 0;
  for (;;) {
    const auto bit = read_bits(1);
    if (!bit) return std::nullopt;
    if (*bit == 1) break;
    // A run of 32 zeros cannot give a 32-bit value, so it ends the read.
    if (++zeros == 32) return std::nullopt;
  }
  if (zeros == 0) return 0u;
  const auto rest = read_bits(zeros);
  if (!rest) return std::nullopt;
  // zeros <= 31, so 2^zeros - 1 + rest fits in 32 bits.
  return ((std::uint32_t(1) << zeros) - 1u) + *rest;
}

bool BitReader::skip_scaling_list(unsigned size) {
  std::int32_t last = 8, next = 8;
  for (unsigned j = 0; j < size; ++j) {
    if (next != 0) {
      const auto u = read_ue();
      if (!u) return false;
      // Maps the ue code to its signed value: odd u gives (u + 1) / 2, even u gives -u / 2; u = 3
      // gives +2, so last 8 makes next 10.
      const std::int64_t delta = (*u % 2 == 1) ? (std::int64_t(*u) + 1) / 2 : -(std::int64_t(*u) / 2);
      // Adding 256 after the first % keeps a negative sum in 0 to 255. Once next reaches 0, the
      // list's remaining entries take no bits.
      next = std::int32_t(((last + delta) % 256 + 256) % 256);
      if (next != 0) last = next;
    }
  }
  return true;
}

// Drops the NAL header byte and each 03 that follows two zero bytes: 00 00 03 01 becomes 00 00 01.
// The zero count restarts after a dropped byte.
std::vector<std::uint8_t> rbsp_from_nal(std::span<const std::uint8_t> nal) {
  std::vector<std::uint8_t> out;
  if (nal.size() <= 1) return out;
  out.reserve(nal.size() - 1);
  unsigned zeros = 0;
  for (std::size_t i = 1; i < nal.size(); ++i) {
    const std::uint8_t b = nal[i];
    if (b == 3 && zeros >= 2) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}

namespace {

// Profiles whose SPS carries chroma format, bit depths and scaling matrices after the id.
bool high_profile(std::uint8_t p) {
  switch (p) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135:
      return true;
    default:
      return false;
  }
}

bool skip_bits(BitReader& r, unsigned n) { return r.read_bits(n).has_value(); }

SpsColour walk(std::span<const std::uint8_t> rbsp) {
  SpsColour result;  // incomplete until the walk gets far enough
  if (rbsp.size() < 3) return result;
  const std::uint8_t profile = rbsp[0];
  // Starts at bit 24, past profile_idc, the constraint byte and level_idc, then skips
  // seq_parameter_set_id.
  BitReader r(rbsp, 24);
  if (!r.skip_ue()) return result;
  if (high_profile(profile)) {
    const auto chroma = r.read_ue();
    if (!chroma) return result;
    // Chroma format 3 adds the separate-colour-plane flag.
    if (*chroma == 3 && !skip_bits(r, 1)) return result;
    if (!r.skip_ue() || !r.skip_ue() || !skip_bits(r, 1)) return result;
    const auto matrix = r.read_bits(1);
    if (!matrix) return result;
    if (*matrix == 1) {
      // Six lists of 16 entries, then 2 or 6 lists of 64 entries, depending on the chroma format.
      const unsigned lists = *chroma != 3 ? 8 : 12;
      for (unsigned i = 0; i < lists; ++i) {
        const auto present = r.read_bits(1);
        if (!present) return result;
        if (*present == 1 && !r.skip_scaling_list(i < 6 ? 16 : 64)) return result;
      }
    }
  }
  if (!r.skip_ue()) return result;
  const auto poc_type = r.read_ue();
  if (!poc_type) return result;
  if (*poc_type == 0) {
    if (!r.skip_ue()) return result;
  } else if (*poc_type == 1) {
    // The two signed offsets are read as ue; a se code has the same bit length, so skipping them
    // this way is exact.
    if (!skip_bits(r, 1) || !r.skip_ue() || !r.skip_ue()) return result;
    const auto cycle = r.read_ue();
    if (!cycle) return result;
    // Each code takes at least one bit, so the loop ends with the data.
    for (std::uint32_t i = 0; i < *cycle; ++i)
      if (!r.skip_ue()) return result;
  }
  if (!r.skip_ue() || !skip_bits(r, 1) || !r.skip_ue() || !r.skip_ue()) return result;
  const auto frame_mbs_only = r.read_bits(1);
  if (!frame_mbs_only) return result;
  if (*frame_mbs_only == 0 && !skip_bits(r, 1)) return result;
  if (!skip_bits(r, 1)) return result;
  const auto cropping = r.read_bits(1);
  if (!cropping) return result;
  if (*cropping == 1 && !(r.skip_ue() && r.skip_ue() && r.skip_ue() && r.skip_ue())) return result;
  const auto vui = r.read_bits(1);
  if (!vui) return result;
  if (*vui == 0) {
    result.outcome = SpsOutcome::no_vui;
    return result;
  }
  const auto aspect = r.read_bits(1);
  if (!aspect) return result;
  if (*aspect == 1) {
    const auto idc = r.read_bits(8);
    if (!idc) return result;
    // Aspect ratio idc 255 is followed by a 16-bit SAR width and a 16-bit SAR height.
    if (*idc == 255 && !skip_bits(r, 32)) return result;
  }
  const auto overscan = r.read_bits(1);
  if (!overscan) return result;
  if (*overscan == 1 && !skip_bits(r, 1)) return result;
  const auto signal = r.read_bits(1);
  if (!signal) return result;
  if (*signal == 0) {
    result.outcome = SpsOutcome::no_signal_type;
    return result;
  }
  if (!skip_bits(r, 3)) return result;
  const auto full = r.read_bits(1);
  // The description flag is read only after the range flag was read; a failure at either step
  // leaves the walk incomplete.
  const auto described = full ? r.read_bits(1) : std::nullopt;
  if (!described) return result;
  if (*described == 0) {
    result.outcome = SpsOutcome::range_only;
    result.full_range = std::uint8_t(*full);
    return result;
  }
  // Colour primaries and transfer characteristics, 8 bits each, come before matrix_coefficients.
  if (!skip_bits(r, 16)) return result;
  const auto coefficients = r.read_bits(8);
  if (!coefficients) return result;
  result.outcome = SpsOutcome::described;
  result.full_range = std::uint8_t(*full);
  result.matrix_coefficients = std::uint8_t(*coefficients);
  return result;
}

}  // namespace

SpsColour read_sps_colour(std::span<const std::uint8_t> sps_nal) {
  const std::vector<std::uint8_t> rbsp = rbsp_from_nal(sps_nal);
  return walk(rbsp);
}

// Matrix codes 5 and 6 count as BT.601; outcomes without a signal type give both flags 0.
ColourFlags SpsColour::flags() const {
  switch (outcome) {
    case SpsOutcome::range_only:
      return {.bt601 = 0, .full_range = full_range};
    case SpsOutcome::described:
      return {.bt601 = std::uint8_t(matrix_coefficients == 5 || matrix_coefficients == 6),
              .full_range = full_range};
    default:
      return {};
  }
}

ColourDescription SpsColour::description() const {
  switch (outcome) {
    case SpsOutcome::range_only:
      // A signal type without a colour description keeps its range and an unspecified matrix.
      return {.full_range = full_range, .matrix = 2};
    case SpsOutcome::described: {
      std::uint8_t matrix = 2;
      if (matrix_coefficients == 1) matrix = 1;
      if (matrix_coefficients == 5 || matrix_coefficients == 6) matrix = 0;
      return {.full_range = full_range, .matrix = matrix};
    }
    default:
      return {};
  }
}

}  // namespace tessarin::video
