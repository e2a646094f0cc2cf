#version 450
// Reads sample 0 of a multisampled depth texture at the fragment's texel.
layout(set = 0, binding = 0) uniform texture2DMS tDepth;
layout(set = 0, binding = 1) uniform sampler nearestSampler;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
void main() {
  float depth = texelFetch(sampler2DMS(tDepth, nearestSampler), ivec2(gl_FragCoord.xy), 0).r;
  out_color = vec4(depth, 0.0, 0.0, 1.0);
}
