/*
 * Turns the compiled-in studio panels into the prefilter's uniform block: colours are decoded from
 * sRGB bytes and scaled by intensity, and each panel gets a normal facing the origin and a
 * horizontal axis.
 */
#include <cmath>

#include "classes/scene_environment.hpp"

namespace portfolio {

namespace {

float srgb_decode(std::uint32_t byte) {
  const float c = static_cast<float>(byte) / 255.0f;
  // Piecewise sRGB decode: values below 0.04045 scale linearly, values above follow a 2.4 power,
  // and byte 255 decodes to exactly 1.0.
  return c < 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

EnvironmentPanel make_environment_panel(const StudioPanel& panel) {
  const Vec3 c{panel.x, panel.y, panel.z};
  const Vec3 n = normalize(-c);
  // This stays horizontal and perpendicular to n, since its dot product with n is n.x*n.z -
  // n.z*n.x = 0.
  const Vec3 across = normalize(Vec3{n.z, 0.0f, -n.x});
  const float r = srgb_decode((panel.color >> 16) & 0xffu) * panel.intensity;
  const float g = srgb_decode((panel.color >> 8) & 0xffu) * panel.intensity;
  const float b = srgb_decode(panel.color & 0xffu) * panel.intensity;
  return {{c.x, c.y, c.z, panel.width / 2.0f},
          {n.x, n.y, n.z, panel.height / 2.0f},
          {across.x, across.y, across.z, 0.0f},
          {r, g, b, 1.0f}};
}

EnvironmentUniforms make_environment_uniforms(std::uint32_t face, std::uint32_t level) {
  EnvironmentUniforms u{};
  for (std::size_t i = 0; i < studio_panels.size(); ++i) u.panels[i] = make_environment_panel(studio_panels[i]);
  // Roughness is level / 5, so level 0 gets 0 and level 5 gets 1; the last field is the face
  // width, e.g. 256 >> 5 = 8 texels.
  u.destination = {static_cast<float>(face), static_cast<float>(level) / 5.0f,
                   static_cast<float>(environment_samples),
                   static_cast<float>(environment_size >> level)};
  return u;
}

}  // namespace portfolio
