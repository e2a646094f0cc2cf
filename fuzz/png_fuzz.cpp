// PNG bytes through the bounded reader, then the comparison's resize and pixel comparison.
#include <cstdint>
#include <span>

#include "compare.hpp"
#include "png_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A small budget keeps each run fast; the budget check itself is what is exercised.
  constexpr std::uint64_t kBudget = std::uint64_t{1} << 16;
  const auto picture = tessarin::decode_png(std::span<const std::uint8_t>(data, size), nullptr, kBudget);
  if (!picture) return 0;
  if (picture->pixels.size() != std::uint64_t{picture->width} * picture->height * 4) __builtin_trap();
  // Shrink and enlarge to sizes derived from the picture's own.
  const std::uint32_t w = picture->width % 53 + 1, h = picture->height % 29 + 1;
  const auto resized = tessarin::resize_tent(picture->pixels, picture->width, picture->height, w, h);
  if (resized.size() != std::size_t{w} * h * 4) __builtin_trap();
  const auto result = tessarin::compare_pixels(resized, resized, 0.0);
  if (result.maximum != 0 || result.over != 0) __builtin_trap();
  return 0;
}
