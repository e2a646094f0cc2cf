#version 450
// The composite: chromatic aberration, bloom with halation, vignette, ACES tone mapping, sRGB
// encoding (the target is a UNORM format, so nothing encodes twice), saturation, contrast and
// grain.
#include "post_common.glsl"

layout(set = 0, binding = 2) uniform texture2D tSource;
layout(set = 0, binding = 3) uniform texture2D tSecond;

layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColor;

vec3 srgb_encode(vec3 x) {
  return mix(1.055 * pow(x, vec3(1.0 / 2.4)) - 0.055, 12.92 * x, lessThanEqual(x, vec3(0.0031308)));
}

void main() {
  vec2 c = vUv - 0.5;
  float d = length(c);
  vec2 shift = c * d * uniforms.grade.x;
  vec3 colour;
  colour.r = textureLod(sampler2D(tSource, linearSampler), vUv + shift, 0.0).r;
  colour.g = textureLod(sampler2D(tSource, linearSampler), vUv, 0.0).g;
  colour.b = textureLod(sampler2D(tSource, linearSampler), vUv - shift, 0.0).b;

  vec3 b = textureLod(sampler2D(tSecond, linearSampler), vUv, 0.0).rgb;
  colour += mix(b, uniforms.bloom.rgb * luminance(b), 0.35) * uniforms.grade.y;

  colour *= 1.0 - smoothstep(0.25, 0.85, d) * uniforms.finish.z;

  vec3 x = colour * uniforms.grade.w;
  colour = clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
  colour = srgb_encode(colour);
  colour = mix(vec3(luminance(colour)), colour, uniforms.finish.y);
  colour = (colour - 0.5) * uniforms.grade.z + 0.5;
  vec2 cell = floor(vUv * uniforms.resolution.xy) + fract(uniforms.resolution.w) * vec2(1931.0, 2713.0);
  colour += (hash12(cell) - 0.5) * uniforms.finish.x;
  outColor = vec4(clamp(colour, 0.0, 1.0), 1.0);
}
