#version 450
// A bilinear stretch of the capped render onto the surface.
layout(set = 0, binding = 0) uniform texture2D picture;
layout(set = 0, binding = 1) uniform sampler picture_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void main() {
  colour = textureLod(sampler2D(picture, picture_sampler), uv, 0.0);
}
