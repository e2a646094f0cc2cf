// PNG files as tightly packed RGBA, 8 bits per channel (libpng). Errors come back as text.
//
// Reading is bounded: a picture whose declared size exceeds the pixel budget is refused before any
// pixel memory is allocated, libpng's own chunk allocations are capped, and rows of a
// non-interlaced picture are allocated as they decode, so a short file never costs its declared
// size. Writing goes through a temporary sibling renamed over the target on success, so a failed
// write never truncates an earlier file of the same name.
// Any thread; the functions share no state.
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

// Largest picture read by default: 8192 x 8192 pixels (256 MB of RGBA).
inline constexpr std::uint64_t kPictureBudgetPixels = std::uint64_t{1} << 26;
// Largest width or height accepted, and the cap on one ancillary chunk's memory (libpng's other
// allocations are capped at eight times that).
inline constexpr std::uint32_t kPictureMaxSide = 1'000'000;
inline constexpr std::uint64_t kPngChunkMemoryMax = std::uint64_t{8} << 20;

// Decodes a PNG file to RGBA; the error text on failure.
std::optional<RgbaPicture> read_png(const std::string& path, std::string* error = nullptr,
                                    std::uint64_t budget_pixels = kPictureBudgetPixels);
// The same for PNG bytes in memory.
std::optional<RgbaPicture> decode_png(std::span<const std::uint8_t> bytes,
                                      std::string* error = nullptr,
                                      std::uint64_t budget_pixels = kPictureBudgetPixels);
// Encodes RGBA pixels as a PNG in memory; the error text on failure.
std::optional<std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                      std::span<const std::uint8_t> rgba,
                                      std::vector<std::uint8_t>& out);
// Writes RGBA pixels as a PNG (whole, or not at all); the error text on failure, none on success.
std::optional<std::string> write_png(const std::string& path, std::uint32_t width,
                                     std::uint32_t height, std::span<const std::uint8_t> rgba);
// Writes bytes to a temporary sibling of PATH and renames it over PATH once everything is written
// and flushed; the error text on failure (the temporary file is then removed).
std::optional<std::string> write_file_whole(const std::string& path,
                                            std::span<const std::uint8_t> bytes);

}  // namespace tessarin
