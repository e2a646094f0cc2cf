// The painter's GPU objects: the "painter" pipeline (one instance buffer of 96-byte instances,
// triangle strips, premultiplied blending over the target) and its bind group over the "screen"
// block, the "glyphs" atlas, the picture textures and the two samplers.
//
// Threading: main thread only. Errors: GPU problems go to the GPU layer's error report.
#pragma once

#include <tessarin/gpu.hpp>

#include "gpu/gpu_context.hpp"

namespace portfolio {

namespace gpu = tessarin::gpu;

// The pipeline drawing into a target of `format`.
gpu::RenderPipeline make_painter_pipeline(const tessarin::GpuContext& gpu, gpu::TextureFormat format);

struct PainterTextures {
  const gpu::TextureView& glyphs;
  const gpu::TextureView& stills;  // 2-D array
  const gpu::TextureView& pixels;  // 2-D array
  const gpu::TextureView& video_luma;
  const gpu::TextureView& video_chroma;
};

gpu::BindGroup make_painter_bind_group(const tessarin::GpuContext& gpu, const gpu::RenderPipeline& pipeline,
                                       const gpu::Buffer& screen, const PainterTextures& textures);

}  // namespace portfolio
