#version 450
// The vertex stage of every fullscreen program: the shared triangle with its upward uv turned
// into texture orientation (y down).
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec2 vUv;

void main() {
  vUv = vec2(uv.x, 1.0 - uv.y);
  gl_Position = vec4(position.xy, 0.0, 1.0);
}
