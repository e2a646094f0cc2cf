// The X11 handles of an SDL window (kept apart: SDL_syswm.h brings Xlib's macros).
#include <SDL.h>
#include <SDL_syswm.h>

#include "window_handles.hpp"

namespace gpu_tests {

std::optional<tessarin::gpu::SurfaceSource> window_source(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return tessarin::gpu::SurfaceSourceXlibWindow{.display = info.info.x11.display,
                                                .window = static_cast<uint64_t>(info.info.x11.window)};
}

}  // namespace gpu_tests
