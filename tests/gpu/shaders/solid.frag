#version 450
layout(set = 0, binding = 0) uniform Params {
  vec4 color;
  mat4 unused_matrix;
  vec4 tail;
} params;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
void main() { out_color = params.color + params.tail * 0.0; }
