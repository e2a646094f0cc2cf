#version 450
// Motion blur from reprojection of the resolved scene, and the signed circle of confusion
// (alpha) for the lens pass.
// The depth is fetched without a sampler: a filtering sampler must not meet a depth format.
#extension GL_EXT_samplerless_texture_functions : require
#include "post_common.glsl"

layout(set = 0, binding = 2) uniform texture2D tSource;
layout(set = 0, binding = 3) uniform texture2DMS tDepth;

layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColor;

void main() {
  vec2 res = uniforms.resolution.xy;
  ivec2 pixel = clamp(ivec2(vUv * res), ivec2(0), ivec2(res) - 1);
  float depth = texelFetch(tDepth, pixel, 0).r;
  vec4 clip = vec4(2.0 * vUv.x - 1.0, 1.0 - 2.0 * vUv.y, depth, 1.0);
  vec4 view = uniforms.projectionInverse * clip;
  float distance = -view.z / view.w;

  vec2 velocity = vec2(0.0);
  bool background = depth >= 1.0;
  if (!background) {
    vec4 previous = uniforms.reprojection * clip;
    vec2 moved = (clip.xy - previous.xy / previous.w) * 0.5 * uniforms.lens.w;
    velocity = vec2(moved.x, -moved.y);
  }
  float cap = 0.035 * res.y;
  float travel = length(velocity * res);
  if (travel > cap) velocity *= cap / travel;

  float jitter = hash12(gl_FragCoord.xy + fract(uniforms.resolution.z * 0.618) * 97.0) - 0.5;
  vec3 colour = vec3(0.0);
  for (int k = 0; k < 12; ++k) {
    vec2 at = vUv - velocity * ((float(k) + 0.5 + jitter) / 12.0 - 0.5);
    colour += textureLod(sampler2D(tSource, linearSampler), at, 0.0).rgb;
  }
  colour /= 12.0;

  float size = background
      ? uniforms.lens.z
      : uniforms.lens.x * (distance - uniforms.lens.y) / distance * res.y;
  outColor = vec4(colour, clamp(size, -uniforms.lens.z, uniforms.lens.z));
}
