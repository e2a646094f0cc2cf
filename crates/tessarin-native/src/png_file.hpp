// PNG files as tightly packed RGBA, 8 bits per channel (libpng). Errors come back as text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessarin {

struct RgbaPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4
};

// Decodes any picture libpng reads to RGBA; the error text on failure.
std::optional<RgbaPicture> read_png(const std::string& path, std::string* error = nullptr);
// Writes RGBA pixels as a PNG; the error text on failure, none on success.
std::optional<std::string> write_png(const std::string& path, std::uint32_t width,
                                     std::uint32_t height, std::span<const std::uint8_t> rgba);

}  // namespace tessarin
