// WebP bytes through the label atlas decode and its mip chain.
#include <cstdint>
#include <variant>

#include "utils/labels.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A small budget keeps each run fast; the budget check itself is what is exercised.
  const auto decoded = portfolio::decode_label_atlas({data, size}, std::uint64_t{1} << 20);
  if (const auto* atlas = std::get_if<portfolio::LabelAtlas>(&decoded)) {
    std::uint32_t w = atlas->width, h = atlas->height;
    for (const auto& level : atlas->levels) {
      if (level.size() != std::size_t{w} * h * 4) __builtin_trap();
      w = w / 2 > 0 ? w / 2 : 1;
      h = h / 2 > 0 ? h / 2 : 1;
    }
  }
  return 0;
}
