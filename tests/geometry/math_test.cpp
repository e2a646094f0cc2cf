#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "utils/math.hpp"

namespace portfolio {
namespace {

// Reference values from an independent reimplementation of the published generator (32-bit
// multiplies as Math.imul does them).
TEST(Mulberry32, FirstOutputsForSceneSeed) {
  constexpr std::array<std::uint32_t, 6> expected{2557637295u, 3341526683u, 2805140120u,
                                                  1033206619u, 3682709450u, 3365248186u};
  Mulberry32 rng{scene_seed};
  for (const std::uint32_t value : expected) EXPECT_EQ(rng.next_u32(), value);
  EXPECT_EQ(rng.state, scene_seed + 6u * 0x6D2B79F5u);

  Mulberry32 again{scene_seed};
  EXPECT_DOUBLE_EQ(again.next(), 0.595496337627992);
  EXPECT_DOUBLE_EQ(again.next(), 0.77800980838947);
}

TEST(Mat4, InverseUndoesAffineTransform) {
  const Mat4d m = translation(1.0, -2.0, 3.0) * rotation_y(0.7) * rotation_x(-0.3) *
                  scaling(2.0, 0.5, 1.5);
  const Mat4d product = inverse(m) * m;
  const Mat4d id = Mat4d::identity();
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], id.m[i], 1e-12) << i;
}

TEST(Mat4, SingularInverseIsZero) {
  EXPECT_EQ(inverse(scaling(1.0f, 0.0f, 1.0f)), Mat4{});
}

TEST(Mat4, ColumnMajorRotations) {
  // A quarter turn about z takes x to y; about y it takes z to x (the tower's turn).
  const Vec3d x = transform_direction(rotation_z(std::acos(-1.0) / 2), Vec3d{1, 0, 0});
  EXPECT_NEAR(x.y, 1.0, 1e-15);
  const Vec3d z = transform_direction(rotation_y(std::acos(-1.0) / 2), Vec3d{0, 0, 1});
  EXPECT_NEAR(z.x, 1.0, 1e-15);
  EXPECT_EQ(translation(1.0f, 2.0f, 3.0f).column(3), (Vec4{1, 2, 3, 1}));
}

TEST(Vec3, NormalizeDegenerateIsZero) {
  EXPECT_EQ(normalize(Vec3{}), Vec3{});
  EXPECT_EQ(normalize(Vec3{1e-30f, 0, 0}), Vec3{});
}

}  // namespace
}  // namespace portfolio
