#version 450
// Depth of field: scatter as gather along a golden-angle spiral, weighted by each neighbour's
// circle of confusion.
#include "post_common.glsl"

layout(set = 0, binding = 2) uniform texture2D tSource;

layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColor;

void main() {
  vec4 centre = textureLod(sampler2D(tSource, linearSampler), vUv, 0.0);
  float centreSize = abs(centre.a);
  vec2 texel = 1.0 / uniforms.resolution.xy;
  vec3 colour = centre.rgb;
  float total = 1.0;
  float radius = 1.25;
  float angle = hash12(gl_FragCoord.xy + fract(uniforms.resolution.z * 0.618) * 113.0) * 6.28318;
  for (int i = 0; i < 160; ++i) {
    if (radius >= uniforms.lens.z) break;
    vec2 at = vUv + vec2(cos(angle), sin(angle)) * radius * texel;
    vec4 neighbour = textureLod(sampler2D(tSource, linearSampler), at, 0.0);
    float size = abs(neighbour.a);
    // Background behind a sharper centre must not bleed over it.
    if (neighbour.a > centre.a) size = clamp(size, 0.0, 2.0 * centreSize);
    float weight = smoothstep(radius - 0.5, radius + 0.5, size);
    colour += mix(colour / total, neighbour.rgb, weight);
    total += 1.0;
    radius += 1.25 / radius;
    angle += 2.39996323;
  }
  outColor = vec4(colour / total, 1.0);
}
