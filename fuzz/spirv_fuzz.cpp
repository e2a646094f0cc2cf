// SPIR-V words through the GPU layer's layout scanner.
#include <cstdint>
#include <cstring>
#include <vector>

#include "internal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Trailing bytes past a multiple of 4 are dropped; memcpy avoids reading words from unaligned
  // input.
  std::vector<std::uint32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  const auto scan = tessarin::gpu::detail::scan_spirv(words);
  // The scanner may report no more input locations than there are words.
  if (scan.input_locations.size() > words.size()) __builtin_trap();
  return 0;
}
