#version 450
// One triangle over the whole screen: corners (-1, -1), (3, -1), (-1, 3).
layout(location = 0) out vec2 uv;

void main() {
  int i = gl_VertexIndex;
  vec2 corner = vec2(float((i * 2) & 2), float(i & 2));
  uv = vec2(corner.x, 1.0 - corner.y);
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
