// Any bytes as an SPS NAL unit: the colour walk ends with one of its outcomes and the two
// reductions stay in range; the bit reader never reads past the RBSP.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "video/bit_reader.hpp"
#include "video/video.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarin::video;
  const std::span<const std::uint8_t> nal(data, size);
  const SpsColour colour = read_sps_colour(nal);
  const ColourFlags flags = colour.flags();
  const ColourDescription description = colour.description();
  if (flags.bt601 > 1 || flags.full_range > 1 || description.full_range > 1 || description.matrix > 2)
    std::abort();

  const auto rbsp = rbsp_from_nal(nal);
  if (size > 0 && rbsp.size() >= size) std::abort();
  // Mixed reads until the data runs out; each successful read moves forward.
  BitReader reader(rbsp);
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint64_t before = reader.position();
    bool ok = false;
    switch (data[i] % 4) {
      case 0: ok = reader.read_ue().has_value(); break;
      case 1: ok = reader.read_bits(1 + data[i] / 8).has_value(); break;
      case 2: ok = reader.skip_scaling_list(data[i] & 1 ? 64 : 16); break;
      default: ok = reader.skip_ue(); break;
    }
    if (reader.position() > std::uint64_t(rbsp.size()) * 8) std::abort();
    if (!ok) break;
    if (reader.position() == before && data[i] % 4 != 2) std::abort();
  }
  return 0;
}
