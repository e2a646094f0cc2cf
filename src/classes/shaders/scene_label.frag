#version 450
// Label cards: the atlas cell, with the spindle holes and the window cut out. Demoted rather
// than discarded, so the derivatives of the lighting stay defined in the quad.
#extension GL_EXT_demote_to_helper_invocation : require
#include "scene_common.glsl"
#include "scene_lighting.glsl"

layout(set = 1, binding = 1) uniform texture2D tLabels;

void main() {
  vec4 texel = texture(sampler2D(tLabels, linearSampler), vUv);
  if (texel.a < 0.5) demote;
  outColor = lit(texel.rgb, normalize(vNormal), material.surface.y);
}
