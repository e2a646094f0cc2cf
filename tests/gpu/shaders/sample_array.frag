#version 450
// Samples one layer of a 2-D array texture.
layout(set = 0, binding = 0) uniform texture2DArray pictures;
layout(set = 0, binding = 1) uniform sampler nearestSampler;
layout(set = 0, binding = 2) uniform Select {
  vec4 layer;
} select;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
void main() { out_color = texture(sampler2DArray(pictures, nearestSampler), vec3(v_uv, select.layer.x)); }
