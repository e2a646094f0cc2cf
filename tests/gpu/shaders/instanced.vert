#version 450
// Per-vertex position and per-instance offset and colour, for the encoding benchmark.
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 offset_color;
layout(location = 0) out vec4 v_color;
void main() {
  v_color = vec4(offset_color.zw, 0.5, 1.0);
  gl_Position = vec4(position * 0.05 + offset_color.xy, 0.0, 1.0);
}
