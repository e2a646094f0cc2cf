#version 450
// The chrome program's difference stage: the colour's distance from the texture under the overlay.
#extension GL_GOOGLE_include_directive : require
#include "chrome_shade.glsl"
layout(set = 2, binding = 0) uniform texture2D backdrop;

void main() {
  vec4 colour = shade();
  if (colour.a <= 0.0) discard;
  ivec2 size = textureSize(sampler2D(backdrop, picture_sampler), 0);
  ivec2 at = clamp(ivec2(gl_FragCoord.xy), ivec2(0), max(size - 1, ivec2(0)));
  vec3 under = texelFetch(sampler2D(backdrop, picture_sampler), at, 0).rgb;
  out_colour = encode(vec4(abs(under - colour.rgb), colour.a));
}
