/*
 * Checks the shader program table: each program's declared bindings agree with its SPIR-V, lookup
 * by label is exact, and bind group entries are chosen by name and group from a shared list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tessarin/gpu_testing.hpp>

#include "classes/scene_programs.hpp"

namespace portfolio {
namespace {

TEST(Programs, EveryBindingTableMatchesItsSpirv) {
  // The table is expected to hold 13 programs. Each one must pass the binding check with no
  // problems reported.
  ASSERT_EQ(all_programs().size(), 13u);
  for (const gpu::ShaderSource* program : all_programs()) {
    const std::vector<std::string> problems = tessarin::gpu::testing::check_shader_source(*program);
    EXPECT_TRUE(problems.empty()) << program->label << ": " << testing::PrintToString(problems);
  }
}

TEST(Programs, AreFoundByLabel) {
  for (const char* label : {"painter", "environment", "scene-pack", "scene-glint", "scene-label",
                            "scene-shell", "scene-standard", "bloom-prefilter", "bloom-downsample",
                            "bloom-upsample", "lens", "final", "motion"}) {
    const gpu::ShaderSource* program = find_program(label);
    ASSERT_NE(program, nullptr) << label;
    EXPECT_EQ(program->label, label);
  }
  // "bloom-down" is only a prefix of "bloom-downsample", so the lookup must not match it.
  EXPECT_EQ(find_program("bloom-down"), nullptr);
}

// Reduces entries to their binding numbers, in order, for comparison.
std::vector<std::uint32_t> bindings_of(const std::vector<gpu::BindGroupEntry>& entries) {
  std::vector<std::uint32_t> out;
  for (const auto& e : entries) out.push_back(e.binding);
  return out;
}

TEST(BindGroups, KeepOnlyWhatTheProgramDeclaresInTheGroup) {
  const NamedResource post_family[] = {
      NamedResource::of("uniforms", gpu::Buffer{}),
      NamedResource::of("linearSampler", gpu::Sampler{}),
      NamedResource::of("tSource", gpu::TextureView{}),
  };
  // The downsample program declares no uniforms, so it keeps bindings 1 and 2. The lens program
  // keeps all three.
  EXPECT_EQ(bindings_of(select_bind_group_entries(bloom_downsample_program, 0, post_family)),
            (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(bindings_of(select_bind_group_entries(lens_program, 0, post_family)),
            (std::vector<std::uint32_t>{0, 1, 2}));
  // "material" lives in group 1 and letter case matters.
  const NamedResource scene_family[] = {
      NamedResource::of("material", gpu::Buffer{}),
      NamedResource::of("Uniforms", gpu::Buffer{}),
      NamedResource::of("tenvironment", gpu::TextureView{}),
      NamedResource::of("uniforms", gpu::Buffer{}),
  };
  // Names must match exactly, letter case included, and the group must agree. From the scene list,
  // group 0 takes "uniforms" and group 1 takes "material", each at binding 0.
  EXPECT_EQ(bindings_of(select_bind_group_entries(scene_standard_program, 0, scene_family)),
            (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(bindings_of(select_bind_group_entries(scene_standard_program, 1, scene_family)),
            (std::vector<std::uint32_t>{0}));
  // Kinds become the matching entry member.
  const auto entries = select_bind_group_entries(lens_program, 0, post_family);
  // A buffer entry binds the whole buffer.
  EXPECT_EQ(entries[0].size, gpu::kWholeSize);
}

}  // namespace
}  // namespace portfolio
