/*
 * Checks the scene's lookup helpers: material draw ranks and blending, environment panels and
 * uniforms, the CPU mip chain, and the copying of visible instances lifted by whole periods.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "classes/scene_environment.hpp"
#include "classes/scene_materials.hpp"
#include "classes/scene_mips.hpp"
#include "classes/view.hpp"
#include "utils/cassette.hpp"

namespace portfolio {
namespace {

// The stable sort by rank turns the cassette order into 2, 4, 5, 0, 7, 1, 3, 6; kind 6 ends up
// last and is the only one of the eight kinds that blends, and unknown kind 99 falls back to the
// standard program.
TEST(Materials, RanksPutTheBlendedShellLast) {
  std::vector<std::uint8_t> kinds{6, 2, 4, 5, 0, 7, 1, 3};  // the cassette's part order
  std::stable_sort(kinds.begin(), kinds.end(),
                   [](auto a, auto b) { return scene_draw_rank(a) < scene_draw_rank(b); });
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{2, 4, 5, 0, 7, 1, 3, 6}));
  int blended = 0;
  for (std::uint8_t k = 0; k < 8; ++k) blended += scene_kind_blends(k) ? 1 : 0;
  EXPECT_EQ(blended, 1);
  EXPECT_TRUE(scene_kind_blends(kinds.back()));
  EXPECT_EQ(scene_program_for(99), "scene-standard");
  EXPECT_FLOAT_EQ(scene_material_for(3).surface.w, 1.0f);
  EXPECT_FLOAT_EQ(scene_material_for(5).surface.z, 0.6f);
}

// The normal points straight back at the origin and is perpendicular to the across vector; the
// colour channel is the sRGB decode of 244 / 255 scaled by 7.
TEST(Environment, PanelsFaceTheOriginAndDecodeTheirColour) {
  const EnvironmentPanel p = make_environment_panel(studio_panels[0]);
  const Vec3 c{p.center.x, p.center.y, p.center.z};
  const Vec3 n{p.normal.x, p.normal.y, p.normal.z};
  EXPECT_NEAR(dot(n, normalize(c)), -1.0f, 1e-6f);
  EXPECT_NEAR(dot(n, Vec3{p.across.x, p.across.y, p.across.z}), 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(p.center.w, 1.7f);
  EXPECT_FLOAT_EQ(p.normal.w, 1.2f);
  EXPECT_NEAR(p.color.x, std::pow((244.0f / 255.0f + 0.055f) / 1.055f, 2.4f) * 7.0f, 1e-5f);
  const EnvironmentUniforms u = make_environment_uniforms(3, 5);
  EXPECT_FLOAT_EQ(u.destination.x, 3.0f);
  EXPECT_FLOAT_EQ(u.destination.y, 1.0f);
  EXPECT_FLOAT_EQ(u.destination.z, 1024.0f);
  EXPECT_FLOAT_EQ(u.destination.w, 8.0f);
}

// Level 1 averages texels at byte offsets 0, 4, 12 and 16, adding 2 before the shift so the mean
// rounds: 322 >> 2 = 80.
TEST(MipChain, HalvesToOneTexelWithRoundedMeans) {
  // 3 x 2: the odd last column is clamped into its block.
  std::vector<std::uint8_t> pixels(3 * 2 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 10);
  const auto levels = build_mip_chain(pixels, 3, 2);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[1].width, 1u);
  EXPECT_EQ(levels[1].height, 1u);
  // Channel 0 of texels (0,0), (1,0), (0,1), (1,1): 0, 40, 120, 160.
  EXPECT_EQ(levels[1].pixels[0], (0 + 40 + 120 + 160 + 2) >> 2);
  // Every level from 512 down to 1 is kept, the base included, giving ten.
  EXPECT_EQ(build_mip_chain(std::vector<std::uint8_t>(512 * 512 * 4), 512, 512).size(), 10u);
  // 24 bytes do not fill a 4 × 2 RGBA image, so no chain is built.
  EXPECT_TRUE(build_mip_chain(pixels, 4, 2).empty());
}

TEST(VisibleInstances, CopiesAreLiftedByTheirPeriod) {
  CassettePart part;
  for (int b = 0; b < 3; ++b) {
    // box_starts holds each box's first instance index, closed by the end sentinel pushed after
    // the loop.
    part.box_starts.push_back(part.instances.size());
    for (int k = 0; k < 2; ++k) {
      SceneInstance instance{};
      instance.model = Mat4::identity();
      instance.model.m[13] = static_cast<float>(b);
      instance.colour.x = static_cast<float>(b * 2 + k);
      part.instances.push_back(instance);
    }
  }
  part.box_starts.push_back(part.instances.size());
  VisibleCopies copies;
  // Each VisibleCopy is start box, end box and copy number: box 2 in copy -1, then boxes 0 and 1
  // in copy 0.
  copies.copies[0] = {2, 3, -1};
  copies.copies[1] = {0, 2, 0};
  copies.count = 2;
  // With a period of 10, box 2's instances are lowered to 2 - 10, while copy 0 leaves boxes 0 and
  // 1 unmoved.
  collect_visible_instances(part, copies, 10.0);
  ASSERT_EQ(part.visible_instances.size(), 6u);
  EXPECT_FLOAT_EQ(part.visible_instances[0].colour.x, 4.0f);
  EXPECT_FLOAT_EQ(part.visible_instances[0].model.m[13], 2.0f - 10.0f);
  EXPECT_FLOAT_EQ(part.visible_instances[2].model.m[13], 0.0f);
  // An empty set of copies clears the list instead of keeping the earlier result.
  collect_visible_instances(part, VisibleCopies{}, 10.0);
  EXPECT_TRUE(part.visible_instances.empty());
}

}  // namespace
}  // namespace portfolio
