// Comparing a capture with a reference picture: the summary line, the difference picture next to
// the capture, and the tent-filter resampler that brings a reference to the capture's size.
// Only reports: differences never change the exit status; an unreadable reference or a difference
// picture that does not save ends the process with status 1.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessarin {

void compare_capture(const std::string& capture_path, const std::string& reference_path,
                     double tolerance, std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint8_t> rgba);

struct CompareResult {
  std::uint8_t maximum = 0;
  std::uint64_t over = 0;     // pixels differing by more than the tolerance
  double mean = 0.0;          // mean channel difference
  double share = 0.0;         // over / n
  std::vector<std::uint8_t> difference;  // RGBA grey picture
};

CompareResult compare_pixels(std::span<const std::uint8_t> capture,
                             std::span<const std::uint8_t> reference, double tolerance);

// The capture path with its extension replaced by "diff.png".
std::string difference_path(const std::string& capture_path);

// Separable tent resize of RGBA pixels (columns first, then rows).
std::vector<std::uint8_t> resize_tent(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t new_width,
                                      std::uint32_t new_height);

}  // namespace tessarin
