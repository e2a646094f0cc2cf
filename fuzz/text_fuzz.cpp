// The text helpers: UTF-8 decoding and encoding, the full upper case, and the printable check.
#include <cstdint>
#include <string>
#include <string_view>

#include "input.hpp"
#include "utils/label_case.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::u32string points = portfolio::decode_utf8(text);
  if (points.size() > text.size()) __builtin_trap();
  const std::string encoded = portfolio::encode_utf8(points);
  // Decoding what was encoded gives the same code points (invalid bytes became U+FFFD).
  if (portfolio::decode_utf8(encoded) != points) __builtin_trap();
  const std::string upper = portfolio::to_upper(text);
  const std::u32string upper_points = portfolio::decode_utf8(upper);
  if (portfolio::encode_utf8(upper_points) != upper) __builtin_trap();
  (void)tessarin::text_is_printable(text);
  return 0;
}
