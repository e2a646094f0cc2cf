#version 450
// One quad (triangle strip of 4 vertices) per painter instance, with a 1-pixel margin for
// anti-aliasing on the untextured kinds.
#include "painter_common.glsl"

layout(location = 0) in vec2 origin;
layout(location = 1) in vec2 across;
layout(location = 2) in vec2 down;
layout(location = 3) in vec4 uvRect;
layout(location = 4) in vec4 color;
layout(location = 5) in vec4 clipRect;
layout(location = 6) in vec4 parameters;
layout(location = 7) in uvec2 kind;

layout(location = 0) out vec2 vLocal;
layout(location = 1) out vec2 vSize;
layout(location = 2) out vec2 vUv;
layout(location = 3) out vec4 vColor;
layout(location = 4) out vec4 vClip;
layout(location = 5) out vec4 vParameters;
layout(location = 6) flat out uvec2 vKind;
layout(location = 7) out vec2 vPixel;

void main() {
  uint index = uint(gl_VertexIndex);
  vec2 corner = vec2(float(index & 1u), float(index >> 1u));
  float width = length(across);
  float height = length(down);
  vec2 unitAcross = across / max(width, 1e-6);
  vec2 unitDown = down / max(height, 1e-6);
  bool textured = (kind.x >= KIND_GLYPH && kind.x <= KIND_VIDEO) || kind.x == KIND_VIDEO_PIXELS ||
                  kind.x == KIND_SPOTLIGHT;
  float margin = textured ? 0.0 : 1.0;
  vec2 size = vec2(width, height);
  vec2 local = corner * (size + 2.0 * margin) - margin;
  vec2 pixel = origin + unitAcross * local.x + unitDown * local.y;
  gl_Position = vec4(pixel / screen.size.xy * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0);
  vLocal = local;
  vSize = size;
  vUv = mix(uvRect.xy, uvRect.zw, corner);
  vColor = color;
  vClip = clipRect;
  vParameters = parameters;
  vKind = kind;
  vPixel = pixel;
}
