#version 450
// Hubs and rollers, hardware, head shield and tape: the lit material tinted by the instance.
#include "scene_common.glsl"
#include "scene_lighting.glsl"

void main() {
  outColor = lit(material.color.rgb * vColor, normalize(vNormal), material.surface.y);
}
