// The first window's placement: the configured size when it fits the display's usable area,
// else the largest size of the same aspect ratio that does, centred in that area. Plain
// arithmetic, no window system.
#pragma once

#include <array>
#include <cstdint>

namespace tessarin {

struct WindowArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// `size` in the window system's coordinates. An area without room (0 or negative sides) leaves
// the size as it is and centres nothing (x and y are the area's). Sides are at least 1.
WindowArea fit_window(std::array<float, 2> size, const WindowArea& usable);

}  // namespace tessarin
