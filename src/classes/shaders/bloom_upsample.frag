#version 450
// One bloom level up: a 3 x 3 tent over the smaller level added to the same-size down level.
#include "post_common.glsl"

layout(set = 0, binding = 2) uniform texture2D tSource;
layout(set = 0, binding = 3) uniform texture2D tSecond;

layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColor;

vec3 tap(vec2 offset) {
  return textureLod(sampler2D(tSource, linearSampler), vUv + offset, 0.0).rgb;
}

void main() {
  vec2 o = uniforms.bloom.w / vec2(textureSize(sampler2D(tSource, linearSampler), 0));
  vec3 tent = tap(vec2(0.0)) * 4.0;
  tent += (tap(vec2(o.x, 0.0)) + tap(vec2(-o.x, 0.0)) + tap(vec2(0.0, o.y)) +
           tap(vec2(0.0, -o.y))) * 2.0;
  tent += tap(vec2(o.x, o.y)) + tap(vec2(-o.x, o.y)) + tap(vec2(o.x, -o.y)) + tap(vec2(-o.x, -o.y));
  vec3 base = textureLod(sampler2D(tSecond, linearSampler), vUv, 0.0).rgb;
  outColor = vec4(base + tent / 16.0, 1.0);
}
