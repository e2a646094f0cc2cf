#version 450
// One bloom level down: a thirteen-tap filter whose weights sum to one.
#define POST_NO_UNIFORMS
#include "post_common.glsl"

layout(set = 0, binding = 2) uniform texture2D tSource;

layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColor;

vec3 tap(vec2 texel, float x, float y) {
  return textureLod(sampler2D(tSource, linearSampler), vUv + vec2(x, y) * texel, 0.0).rgb;
}

void main() {
  vec2 texel = 1.0 / vec2(textureSize(sampler2D(tSource, linearSampler), 0));
  vec3 sum = tap(texel, 0.0, 0.0) * 0.125;
  sum += (tap(texel, -2.0, -2.0) + tap(texel, 2.0, -2.0) + tap(texel, -2.0, 2.0) +
          tap(texel, 2.0, 2.0)) * 0.03125;
  sum += (tap(texel, 0.0, -2.0) + tap(texel, 0.0, 2.0) + tap(texel, -2.0, 0.0) +
          tap(texel, 2.0, 0.0)) * 0.0625;
  sum += (tap(texel, -1.0, -1.0) + tap(texel, 1.0, -1.0) + tap(texel, -1.0, 1.0) +
          tap(texel, 1.0, 1.0)) * 0.125;
  outColor = vec4(sum, 1.0);
}
