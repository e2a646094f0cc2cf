// Renders the studio into the prefiltered environment cube once (36 passes, one encoder
// "environment", submitted without waiting). Main thread; GPU problems go to the error report.
#pragma once

#include <tessarin/gpu.hpp>

namespace tessarin {
struct GpuContext;
}

namespace portfolio {

struct EnvironmentCube {
  tessarin::gpu::Texture texture;   // "environment": 256 x 256, 6 layers, 6 levels, Rgba16Float
  tessarin::gpu::TextureView view;  // dimension Cube, all levels
};

EnvironmentCube prefilter_environment(const tessarin::GpuContext& gpu);

}  // namespace portfolio
