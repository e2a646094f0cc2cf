#version 450
// The chrome program's normal fragment stage (also used by the exclusion pipeline).
#extension GL_GOOGLE_include_directive : require
#include "chrome_shade.glsl"

void main() {
  vec4 colour = shade();
  if (colour.a <= 0.0) discard;
  out_colour = encode(colour);
}
