#version 450
// Wound tape: the ring texture bump-maps the normal (red) and scales the roughness (green).
#include "scene_common.glsl"
#include "scene_lighting.glsl"

layout(set = 1, binding = 1) uniform texture2D tPack;

void main() {
  vec4 rings = texture(sampler2D(tPack, linearSampler), vUv);
  vec3 n = normalize(vNormal);
  vec2 du = dFdx(vUv);
  vec2 dv = dFdy(vUv);
  float s = material.surface.z;
  float h = s * rings.x;
  float hx = s * texture(sampler2D(tPack, linearSampler), vUv + du).x - h;
  float hy = s * texture(sampler2D(tPack, linearSampler), vUv + dv).x - h;
  vec3 sigmaX = normalize(dFdx(vWorld));
  vec3 sigmaY = normalize(dFdy(vWorld));
  vec3 r1 = cross(sigmaY, n);
  vec3 r2 = cross(n, sigmaX);
  float det = dot(sigmaX, r1);
  vec3 gradient = sign(det) * (hx * r1 + hy * r2);
  vec3 bumped = normalize(abs(det) * n - gradient);
  outColor = lit(material.color.rgb, bumped, material.surface.y * rings.g);
}
