#version 450
// One screen-aligned quad per instance: six corners by vertex index, physical pixels to clip space.
layout(set = 0, binding = 0) uniform Uniforms {
  vec2 resolution;
  float is_srgb;
  float padding;
} uniforms;

layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 uv;
layout(location = 2) in vec4 color;
layout(location = 3) in vec4 bands;
layout(location = 4) in uvec4 data;
layout(location = 5) in vec4 shape;

layout(location = 0) out vec2 out_local;
layout(location = 1) out vec2 out_uv;
layout(location = 2) out vec4 out_color;
layout(location = 3) flat out vec4 out_bands;
layout(location = 4) flat out uvec4 out_data;
layout(location = 5) flat out vec4 out_shape;
layout(location = 6) flat out vec2 out_size;

const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                 vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));

void main() {
  vec2 corner = kCorners[gl_VertexIndex % 6];
  vec2 pixel = rect.xy + corner * rect.zw;
  gl_Position = vec4(pixel / uniforms.resolution * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0);
  out_local = corner * rect.zw;
  out_uv = mix(uv.xy, uv.zw, corner);
  out_color = color;
  out_bands = bands;
  out_data = data;
  out_shape = shape;
  out_size = rect.zw;
}
