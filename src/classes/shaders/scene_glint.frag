#version 450
// Light leaks: unlit, shining by the glints factor.
#include "scene_common.glsl"

layout(location = 0) in vec3 vWorld;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in vec2 vUv;
layout(location = 3) in vec3 vColor;
layout(location = 0) out vec4 outColor;

void main() {
  outColor = vec4(material.color.rgb * uniforms.shell.w * vColor, 1.0);
}
