/*
 * Describes the chrome shader program: a binding table over three groups, one vertex entry point
 * and two fragment entry points, each pointing at build-time SPIR-V. Group 0 holds a 16-byte
 * uniform block and two read-only storage buffers. Group 1 holds a picture texture and its
 * filtering sampler. Group 2 holds an unfilterable backdrop texture.
 */
#include "overlay/chrome_program.hpp"

#include "shaders/chrome.frag.hpp"
#include "shaders/chrome.vert.hpp"
#include "shaders/chrome_difference.frag.hpp"

namespace tessarin {
namespace {

// Byte offsets and sizes within the 16-byte uniform block. upload writes exactly this layout as
// four floats: width, height, the sRGB flag and zero padding.
constexpr gpu::UniformField kUniformFields[] = {
    {"resolution", 0, 8}, {"is_srgb", 8, 4}, {"padding", 12, 4}};
constexpr gpu::ShaderBinding kBindings[] = {
    {.fields = kUniformFields, .name = "uniforms", .binding = 0, .group = 0, .size = 16,
     .type = gpu::BindingType::UniformBuffer},
    {.name = "bands", .binding = 1, .group = 0, .type = gpu::BindingType::ReadOnlyStorageBuffer},
    {.name = "curves", .binding = 2, .group = 0, .type = gpu::BindingType::ReadOnlyStorageBuffer},
    {.name = "picture", .binding = 0, .group = 1, .type = gpu::BindingType::Texture},
    {.name = "picture_sampler", .binding = 1, .group = 1, .type = gpu::BindingType::FilteringSampler},
    {.name = "backdrop", .binding = 0, .group = 2, .type = gpu::BindingType::Texture,
     .sample_type = gpu::TextureSampleType::UnfilterableFloat},
};
constexpr gpu::ShaderEntryPoint kEntries[] = {
    {.name = "vertex", .stage = gpu::ShaderStage::Vertex, .spirv = shaders::chrome_vert},
    {.name = "fragment", .stage = gpu::ShaderStage::Fragment, .spirv = shaders::chrome_frag},
    {.name = "fragment_difference", .stage = gpu::ShaderStage::Fragment,
     .spirv = shaders::chrome_difference_frag},
};

}  // namespace

const gpu::ShaderSource kChromeProgram{.bindings = kBindings, .entry_points = kEntries, .label = "tessarin-chrome"};

}  // namespace tessarin
