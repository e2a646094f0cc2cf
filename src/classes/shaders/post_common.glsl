// Declarations shared by the post-processing programs: the PostUniforms block, the linear
// sampler, the luminance weights and a sine-free hash.
#ifndef POST_COMMON_GLSL
#define POST_COMMON_GLSL

#ifndef POST_NO_UNIFORMS
layout(set = 0, binding = 0, std140) uniform Uniforms {
  mat4 projectionInverse;
  mat4 reprojection;
  vec4 resolution;  // render width, render height, frame counter, motion clock
  vec4 lens;        // aperture, focus distance, lens maximum, shutter
  vec4 grade;       // aberration, bloom strength, contrast, exposure
  vec4 finish;      // grain, saturation, vignette, bloom threshold
  vec4 bloom;       // halation tint rgb, bloom radius
} uniforms;
#endif

layout(set = 0, binding = 1) uniform sampler linearSampler;

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

float hash12(vec2 p) {
  vec3 q = fract(vec3(p.x, p.y, p.x) * 0.1031);
  q += dot(q, q.yzx + 33.33);
  return fract((q.x + q.y) * q.z);
}

#endif
