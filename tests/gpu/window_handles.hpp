#pragma once

#include <optional>

#include <tessarin/gpu.hpp>

struct SDL_Window;

namespace gpu_tests {
// The window's X11 display and window, or none when it is not an X11 window.
std::optional<tessarin::gpu::SurfaceSource> window_source(SDL_Window* window);
}  // namespace gpu_tests
