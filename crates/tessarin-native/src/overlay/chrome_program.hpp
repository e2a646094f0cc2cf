// The chrome program's binding table and entry points (GLSL compiled at build time).
#pragma once

#include <tessarin/gpu.hpp>

namespace tessarin {

extern const gpu::ShaderSource kChromeProgram;

}  // namespace tessarin
