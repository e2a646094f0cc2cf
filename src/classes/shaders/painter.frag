#version 450
// The painter's kinds, premultiplied over the composited scene.
#include "painter_common.glsl"

layout(set = 0, binding = 1) uniform texture2D glyph_atlas;
layout(set = 0, binding = 2) uniform texture2DArray stills;
layout(set = 0, binding = 3) uniform texture2DArray pixels;
layout(set = 0, binding = 4) uniform texture2D video_luma;
layout(set = 0, binding = 5) uniform texture2D video_chroma;
layout(set = 0, binding = 6) uniform sampler smooth_sampler;
layout(set = 0, binding = 7) uniform sampler nearest_sampler;

layout(location = 0) in vec2 vLocal;
layout(location = 1) in vec2 vSize;
layout(location = 2) in vec2 vUv;
layout(location = 3) in vec4 vColor;
layout(location = 4) in vec4 vClip;
layout(location = 5) in vec4 vParameters;
layout(location = 6) flat in uvec2 vKind;
layout(location = 7) in vec2 vPixel;

layout(location = 0) out vec4 outColor;

float overlap(float p, float s) { return clamp(min(p + 0.5, s) - max(p - 0.5, 0.0), 0.0, 1.0); }

vec3 video_rgb(float luma, vec2 chroma, uint bits) {
  float y = luma;
  float u = chroma.x - 128.0 / 255.0;
  float v = chroma.y - 128.0 / 255.0;
  if ((bits & 2u) == 0u) {
    y = (luma - 16.0 / 255.0) * (255.0 / 219.0);
    u *= 255.0 / 224.0;
    v *= 255.0 / 224.0;
  }
  vec3 rgb;
  if ((bits & 1u) != 0u) {
    rgb = vec3(y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u);
  } else {
    rgb = vec3(y + 1.5748 * v, y - 0.1873 * u - 0.4681 * v, y + 1.8556 * u);
  }
  return clamp(rgb, 0.0, 1.0);
}

vec3 video_at(vec2 uv, uint bits) {
  float luma = textureLod(sampler2D(video_luma, smooth_sampler), uv, 0.0).r;
  vec2 chroma = textureLod(sampler2D(video_chroma, smooth_sampler), uv, 0.0).rg;
  return video_rgb(luma, chroma, bits);
}

void main() {
  vec2 p = gl_FragCoord.xy;
  if (p.x < vClip.x || p.y < vClip.y || p.x > vClip.z || p.y > vClip.w) discard;
  vec4 colour = vColor;
  uint kind = vKind.x;
  if (kind == KIND_RECT || kind == KIND_LINE) {
    colour.a *= overlap(vLocal.x, vSize.x) * overlap(vLocal.y, vSize.y);
  } else if (kind == KIND_DISC) {
    float r = vSize.x / 2.0;
    colour.a *= clamp(r + 0.5 - length(vLocal - vec2(r)), 0.0, 1.0);
  } else if (kind == KIND_CIRCLE) {
    float d = length(vLocal - vSize / 2.0);
    colour.a *= clamp(vParameters.y / 2.0 + 0.5 - abs(d - vParameters.x), 0.0, 1.0) *
                min(vParameters.y, 1.0);
  } else if (kind == KIND_GLYPH) {
    colour.a *= textureLod(sampler2D(glyph_atlas, smooth_sampler), vUv, 0.0).r;
  } else if (kind == KIND_HALO) {
    colour.a *= textureLod(sampler2D(glyph_atlas, smooth_sampler), vUv, 0.0).g;
  } else if (kind == KIND_STILL) {
    vec4 t = textureLod(sampler2DArray(stills, smooth_sampler), vec3(vUv, float(vKind.y)), 0.0);
    colour = vec4(t.rgb, t.a * vColor.a);
  } else if (kind == KIND_PIXELS) {
    vec4 t = textureLod(sampler2DArray(pixels, nearest_sampler), vec3(vUv, float(vKind.y)), 0.0);
    colour = vec4(t.rgb, t.a * vColor.a);
  } else if (kind == KIND_VIDEO) {
    colour = vec4(video_at(vUv, vKind.y), vColor.a);
  } else if (kind == KIND_VIDEO_PIXELS) {
    colour = vec4(video_at((floor(vUv * PIXELS_GRID) + 0.5) / PIXELS_GRID, vKind.y), vColor.a);
  } else if (kind == KIND_SPOTLIGHT) {
    float d = distance(vPixel, vParameters.xy);
    float hole = clamp((vParameters.w - d) / max(vParameters.w - vParameters.z, 1e-3), 0.0, 1.0);
    colour.a *= 1.0 - hole;
  }
  outColor = vec4(colour.rgb * colour.a, colour.a);
}
