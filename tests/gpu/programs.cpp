/*
 * Matches offered resources to a shader table's bindings by name, decodes half floats from
 * read-backs and builds the solid-colour pipeline.
 */
#include "programs.hpp"

namespace gpu_tests {

// Output follows the offered order. An offered name the group does not declare adds nothing, and a
// name declared twice adds one copy per binding, each carrying the table's binding number.
std::vector<gpu::BindGroupEntry> entries_by_name(const gpu::ShaderSource& source, uint32_t group,
                                                 std::initializer_list<Named> offered) {
  std::vector<gpu::BindGroupEntry> entries;
  for (const Named& n : offered) {
    for (const gpu::ShaderBinding& b : source.bindings) {
      if (b.group != group || b.name != n.name) continue;
      gpu::BindGroupEntry e = n.entry;
      e.binding = b.binding;
      entries.push_back(e);
    }
  }
  return entries;
}

float half_to_float(uint16_t h) {
  const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 31, mantissa = h & 1023;
  float value;
  // Exponent 0 is subnormal, mantissa times 2^-24. The normal case scales by 2^(exponent-15), so
  // 0x3C00 gives 1.0. Infinity becomes 1e30 and NaN becomes zero.
  if (exponent == 0) value = static_cast<float>(mantissa) / 1024.0f / 16384.0f;
  else if (exponent == 31) value = mantissa == 0 ? 1e30f : 0.0f;
  else value = (1.0f + static_cast<float>(mantissa) / 1024.0f) * static_cast<float>(1u << exponent) / 32768.0f;
  return sign != 0 ? -value : value;
}

gpu::RenderPipeline solid_pipeline(const gpu::Device& device, gpu::TextureFormat format) {
  gpu::ShaderModule module = device.create_shader_module({.source = kSolid});
  gpu::ColorTargetState target{.format = format};
  return device.create_render_pipeline(
      {.label = "solid",
       .vertex = {.module = module, .entry_point = "vs"},
       .fragment = gpu::FragmentState{.module = module, .entry_point = "fs", .targets = {&target, 1}}});
}

}  // namespace gpu_tests
