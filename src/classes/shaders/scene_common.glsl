// Declarations shared by the five scene programs: the SceneUniforms block, the material block
// and the varyings of the shared vertex stage.
#ifndef SCENE_COMMON_GLSL
#define SCENE_COMMON_GLSL

layout(set = 0, binding = 0, std140) uniform Uniforms {
  mat4 viewProjection;
  mat4 tower;         // rotation of the tower about y
  vec4 camera;        // eye position
  vec4 key;           // direction, intensity
  vec4 rim;
  vec4 rimFill;
  vec4 keyColor;
  vec4 rimColor;
  vec4 rimFillColor;
  vec4 core[3];       // position, intensity
  vec4 coreColor;
  vec4 environment;   // intensity, roughness levels, atlas columns, atlas rows
  vec4 shell;         // edge shine, glass opacity, shell roughness, glints
  vec4 edgeColor;
} uniforms;

layout(set = 1, binding = 0, std140) uniform MaterialUniforms {
  vec4 color;
  vec4 surface;  // metalness, roughness, bump scale, labels flag
} material;

const float PI = 3.141592653589793;

#endif
