#version 450
// The vertex stage of every scene program: instanced placement, tower rotation and, for the
// label cards, the atlas cell carried in the instance colour.
#include "scene_common.glsl"

layout(location = 0) in vec3 normal;
layout(location = 1) in vec3 position;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec4 instanceColor;
layout(location = 4) in vec4 column0;
layout(location = 5) in vec4 column1;
layout(location = 6) in vec4 column2;
layout(location = 7) in vec4 column3;

layout(location = 0) out vec3 vWorld;
layout(location = 1) out vec3 vNormal;
layout(location = 2) out vec2 vUv;
layout(location = 3) out vec3 vColor;

void main() {
  mat4 instance = mat4(column0, column1, column2, column3);
  vec4 world = uniforms.tower * instance * vec4(position, 1.0);
  mat3 b = mat3(instance);
  // Exact for scaled placements (tape packs, tape strips).
  vec3 n = b * (normal / vec3(dot(b[0], b[0]), dot(b[1], b[1]), dot(b[2], b[2])));
  vNormal = mat3(uniforms.tower) * n;
  gl_Position = uniforms.viewProjection * world;
  vWorld = world.xyz;
  vColor = instanceColor.rgb;
  vUv = uv;
  if (material.surface.w > 0.5) {
    float cell = floor(instanceColor.r + 0.5);
    float columns = uniforms.environment.z;
    float rows = uniforms.environment.w;
    float column = cell - floor(cell / columns) * columns;
    float row = floor(cell / columns);
    // The card's v runs upward, the atlas rows downward.
    vUv = vec2((column + uv.x) / columns, (row + 1.0 - uv.y) / rows);
  }
}
