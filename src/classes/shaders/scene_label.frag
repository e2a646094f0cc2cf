#version 450
// Label cards: the atlas cell, with the spindle holes and the window cut out. The lighting (and
// its derivatives) runs for the whole quad before the cut, so no derivative follows a discard:
// the same result as demoting the fragment to a helper.
#include "scene_common.glsl"
#include "scene_lighting.glsl"

layout(set = 1, binding = 1) uniform texture2D tLabels;

void main() {
  vec4 texel = texture(sampler2D(tLabels, linearSampler), vUv);
  vec4 colour = lit(texel.rgb, normalize(vNormal), material.surface.y);
  if (texel.a < 0.5) discard;
  outColor = colour;
}
