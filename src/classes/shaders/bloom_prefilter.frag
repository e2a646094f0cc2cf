#version 450
// First bloom level at half resolution: a four-tap average weighted against hot pixels, then a
// soft threshold.
#include "post_common.glsl"

layout(set = 0, binding = 2) uniform texture2D tSource;

layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColor;

void main() {
  vec2 texel = 1.0 / vec2(textureSize(sampler2D(tSource, linearSampler), 0));
  vec3 sum = vec3(0.0);
  for (int k = 0; k < 4; ++k) {
    vec2 offset = vec2((k & 1) == 0 ? -1.0 : 1.0, (k & 2) == 0 ? -1.0 : 1.0);
    vec3 c = textureLod(sampler2D(tSource, linearSampler), vUv + offset * texel, 0.0).rgb;
    sum += c / (1.0 + luminance(c));
  }
  vec3 colour = sum * 0.25;
  colour /= max(1.0 - luminance(colour), 0.0001);
  float threshold = uniforms.finish.w;
  float knee = smoothstep(threshold, threshold + 0.5, luminance(colour));
  outColor = vec4(colour * knee, 1.0);
}
