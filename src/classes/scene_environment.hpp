// The studio the cassettes are lit by: five emissive panels in a black room, never drawn, only
// prefiltered once into the "environment" cube (256 x 256, 6 levels, one GGX roughness per
// level). This header holds the compiled-in panels and the uniform block of the prefilter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "utils/math.hpp"

namespace portfolio {

struct StudioPanel {
  std::uint32_t color;  // 0x00RRGGBB, sRGB
  float height;
  float intensity;
  float x, y, z;  // centre
  float width;
};

inline constexpr std::array<StudioPanel, 5> studio_panels{{
    {0xf4f4f4, 2.4f, 7.0f, 2.6f, -0.4f, -2.4f, 3.4f},
    {0xf4f4f4, 0.3f, 10.0f, -3.0f, -1.6f, -0.8f, 2.4f},
    {0xffffff, 1.6f, 4.0f, -2.2f, 0.4f, -2.8f, 0.6f},
    {0xffffff, 0.35f, 6.0f, -1.4f, 3.0f, 1.4f, 3.4f},
    {0xffffff, 1.2f, 1.6f, 2.6f, 1.2f, 2.2f, 0.5f},
}};

inline constexpr std::uint32_t environment_size = 256;
inline constexpr std::uint32_t environment_levels = 6;
inline constexpr std::uint32_t environment_samples = 1024;

struct EnvironmentPanel {
  Vec4 center;  // xyz, half width
  Vec4 normal;  // facing the origin, half height
  Vec4 across;  // the panel's horizontal axis
  Vec4 color;   // linear radiance, alpha 1
};
static_assert(sizeof(EnvironmentPanel) == 64);

struct EnvironmentUniforms {
  EnvironmentPanel panels[5];
  Vec4 destination;  // face, roughness, sample count, face size in texels
};
static_assert(sizeof(EnvironmentUniforms) == 336);
static_assert(offsetof(EnvironmentUniforms, destination) == 320);

EnvironmentPanel make_environment_panel(const StudioPanel& panel);
// The block for face `face` (0..5, +X -X +Y -Y +Z -Z) of mip level `level` (0..5).
EnvironmentUniforms make_environment_uniforms(std::uint32_t face, std::uint32_t level);

}  // namespace portfolio
