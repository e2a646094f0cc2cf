// The test programs and their binding tables.
#pragma once

#include <initializer_list>
#include <vector>

#include <tessarin/gpu.hpp>

#include "shaders/color.frag.hpp"
#include "shaders/fullscreen.vert.hpp"
#include "shaders/instanced.vert.hpp"
#include "shaders/sample_array.frag.hpp"
#include "shaders/solid.frag.hpp"
#include "shaders/triangle.vert.hpp"

namespace gpu_tests {
namespace gpu = tessarin::gpu;

inline constexpr gpu::ShaderEntryPoint kTriangleEntries[] = {
    {.name = "vs", .stage = gpu::ShaderStage::Vertex, .spirv = shaders::triangle_vert},
    {.name = "fs", .stage = gpu::ShaderStage::Fragment, .spirv = shaders::color_frag}};
inline constexpr gpu::ShaderSource kTriangle{.entry_points = kTriangleEntries, .label = "triangle"};

inline constexpr gpu::UniformField kParamsFields[] = {
    {"color", 0, 16}, {"unused_matrix", 16, 64}, {"tail", 80, 16}};
inline constexpr gpu::ShaderBinding kSolidBindings[] = {
    {.fields = kParamsFields, .name = "params", .binding = 0, .group = 0, .size = 96}};
inline constexpr gpu::ShaderEntryPoint kSolidEntries[] = {
    {.name = "vs", .stage = gpu::ShaderStage::Vertex, .spirv = shaders::fullscreen_vert},
    {.name = "fs", .stage = gpu::ShaderStage::Fragment, .spirv = shaders::solid_frag}};
inline constexpr gpu::ShaderSource kSolid{.bindings = kSolidBindings, .entry_points = kSolidEntries, .label = "solid"};

inline constexpr gpu::UniformField kSelectFields[] = {{"layer", 0, 16}};
inline constexpr gpu::ShaderBinding kSampleArrayBindings[] = {
    {.name = "pictures", .binding = 0, .group = 0, .type = gpu::BindingType::Texture,
     .view_dimension = gpu::TextureViewDimension::D2Array},
    {.name = "nearestSampler", .binding = 1, .group = 0, .type = gpu::BindingType::FilteringSampler},
    {.fields = kSelectFields, .name = "select", .binding = 2, .group = 0, .size = 16}};
inline constexpr gpu::ShaderEntryPoint kSampleArrayEntries[] = {
    {.name = "vs", .stage = gpu::ShaderStage::Vertex, .spirv = shaders::fullscreen_vert},
    {.name = "fs", .stage = gpu::ShaderStage::Fragment, .spirv = shaders::sample_array_frag}};
inline constexpr gpu::ShaderSource kSampleArray{
    .bindings = kSampleArrayBindings, .entry_points = kSampleArrayEntries, .label = "sample-array"};

inline constexpr gpu::ShaderEntryPoint kInstancedEntries[] = {
    {.name = "vs", .stage = gpu::ShaderStage::Vertex, .spirv = shaders::instanced_vert},
    {.name = "fs", .stage = gpu::ShaderStage::Fragment, .spirv = shaders::color_frag}};
inline constexpr gpu::ShaderSource kInstanced{.entry_points = kInstancedEntries, .label = "instanced"};

// A resource offered by its variable name (the way the scene builds bind groups).
struct Named {
  std::string_view name;
  gpu::BindGroupEntry entry;
};

// Entries for `group` of `source` from the offered resources whose names the table declares there.
std::vector<gpu::BindGroupEntry> entries_by_name(const gpu::ShaderSource& source, uint32_t group,
                                                 std::initializer_list<Named> offered);

// IEEE half to float, for Rgba16Float read-backs.
float half_to_float(uint16_t h);

// The "solid" pipeline (fullscreen triangle, colour from its uniform block) for a target format.
gpu::RenderPipeline solid_pipeline(const gpu::Device& device, gpu::TextureFormat format);

}  // namespace gpu_tests
