// Shared by both fragment stages of the chrome program: rounded boxes, glyph coverage from curve
// bands, pictures and tinted pictures; output encoding.
layout(set = 0, binding = 0) uniform Uniforms {
  vec2 resolution;
  float is_srgb;
  float padding;
} uniforms;
layout(std430, set = 0, binding = 1) readonly buffer Bands { uint items[]; } bands;
layout(std430, set = 0, binding = 2) readonly buffer Curves { vec4 items[]; } curves;
layout(set = 1, binding = 0) uniform texture2D picture;
layout(set = 1, binding = 1) uniform sampler picture_sampler;

layout(location = 0) in vec2 in_local;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_color;
layout(location = 3) flat in vec4 in_bands;
layout(location = 4) flat in uvec4 in_data;
layout(location = 5) flat in vec4 in_shape;
layout(location = 6) flat in vec2 in_size;

layout(location = 0) out vec4 out_colour;

const uint KIND_RECT = 0u;
const uint KIND_GLYPH = 1u;
const uint KIND_IMAGE = 2u;
const uint KIND_TINTED_IMAGE = 3u;

float rounded_box(vec2 p, vec2 h, float r) {
  float rr = min(r, min(h.x, h.y));
  vec2 q = abs(p) - h + rr;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - rr;
}

float shape_coverage(vec2 local, vec2 size, float radius, float border) {
  float d = rounded_box(local - size * 0.5, size * 0.5, radius);
  float outer = clamp(0.5 - d, 0.0, 1.0);
  if (border <= 0.0) return outer;
  return outer - clamp(0.5 - (d + border), 0.0, 1.0);
}

// Which of a curve's two crossings count, from the signs of its three coordinates.
uint root_code(float a, float b, float c) {
  uint shift = (floatBitsToUint(a) >> 31u) | ((floatBitsToUint(b) >> 30u) & 2u) |
               ((floatBitsToUint(c) >> 29u) & 4u);
  return (0x2E74u >> shift) & 0x0101u;
}

vec2 solve_horizontal(vec2 p1, vec2 p2, vec2 p3) {
  vec2 a = p1 - p2 * 2.0 + p3;
  vec2 b = p1 - p2;
  float t1, t2;
  if (abs(a.y) < 1.0 / 65536.0) {
    t1 = p1.y * 0.5 / b.y;
    t2 = t1;
  } else {
    float d = sqrt(max(b.y * b.y - a.y * p1.y, 0.0));
    t1 = (b.y - d) / a.y;
    t2 = (b.y + d) / a.y;
  }
  return vec2((a.x * t1 - b.x * 2.0) * t1 + p1.x, (a.x * t2 - b.x * 2.0) * t2 + p1.x);
}

// The same roots along the other axis: swap x and y.
vec2 solve_vertical(vec2 p1, vec2 p2, vec2 p3) { return solve_horizontal(p1.yx, p2.yx, p3.yx); }

float glyph_coverage(vec2 render, vec2 ems_per_pixel, vec4 transform, uint location, uvec2 last_band) {
  vec2 pixels_per_em = 1.0 / ems_per_pixel;
  ivec2 band = clamp(ivec2(render * transform.xy + transform.zw), ivec2(0), ivec2(last_band));

  float h = 0.0, wh = 0.0;
  uint header = location + uint(band.y) * 2u;
  uint count = bands.items[header];
  uint start = location + bands.items[header + 1u];
  for (uint i = 0u; i < count; ++i) {
    uint texel = bands.items[start + i];
    vec4 first = curves.items[texel];
    vec2 p1 = first.xy - render;
    vec2 p2 = first.zw - render;
    vec2 p3 = curves.items[texel + 1u].xy - render;
    if (max(max(p1.x, p2.x), p3.x) * pixels_per_em.x < -0.5) break;
    uint code = root_code(p1.y, p2.y, p3.y);
    if (code != 0u) {
      vec2 x = solve_horizontal(p1, p2, p3) * pixels_per_em.x;
      if ((code & 1u) != 0u) {
        h += clamp(x.x + 0.5, 0.0, 1.0);
        wh = max(wh, clamp(1.0 - abs(x.x) * 2.0, 0.0, 1.0));
      }
      if (code > 1u) {
        h -= clamp(x.y + 0.5, 0.0, 1.0);
        wh = max(wh, clamp(1.0 - abs(x.y) * 2.0, 0.0, 1.0));
      }
    }
  }

  float v = 0.0, wv = 0.0;
  header = location + (last_band.y + 1u + uint(band.x)) * 2u;
  count = bands.items[header];
  start = location + bands.items[header + 1u];
  for (uint i = 0u; i < count; ++i) {
    uint texel = bands.items[start + i];
    vec4 first = curves.items[texel];
    vec2 p1 = first.xy - render;
    vec2 p2 = first.zw - render;
    vec2 p3 = curves.items[texel + 1u].xy - render;
    if (max(max(p1.y, p2.y), p3.y) * pixels_per_em.y < -0.5) break;
    uint code = root_code(p1.x, p2.x, p3.x);
    if (code != 0u) {
      vec2 y = solve_vertical(p1, p2, p3) * pixels_per_em.y;
      if ((code & 1u) != 0u) {
        v -= clamp(y.x + 0.5, 0.0, 1.0);
        wv = max(wv, clamp(1.0 - abs(y.x) * 2.0, 0.0, 1.0));
      }
      if (code > 1u) {
        v += clamp(y.y + 0.5, 0.0, 1.0);
        wv = max(wv, clamp(1.0 - abs(y.y) * 2.0, 0.0, 1.0));
      }
    }
  }
  return clamp(max(abs(h * wh + v * wv) / max(wh + wv, 1.0 / 65536.0), min(abs(h), abs(v))), 0.0, 1.0);
}

vec3 to_linear(vec3 c) {
  return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}

vec4 shade() {
  vec4 texel = texture(sampler2D(picture, picture_sampler), in_uv);
  vec2 ems_per_pixel = fwidth(in_uv);
  uint kind = in_data.x;
  float radius = in_shape.x;
  if (kind == KIND_GLYPH) {
    return vec4(in_color.rgb,
                in_color.a * glyph_coverage(in_uv, ems_per_pixel, in_bands, in_data.y, in_data.zw));
  }
  if (kind == KIND_IMAGE) {
    float coverage = shape_coverage(in_local, in_size, radius, 0.0) * in_color.a;
    return vec4(texel.rgb / max(texel.a, 1.0 / 255.0), texel.a * coverage);
  }
  if (kind == KIND_TINTED_IMAGE) {
    return vec4(in_color.rgb, in_color.a * texel.a * shape_coverage(in_local, in_size, radius, 0.0));
  }
  return vec4(in_color.rgb, in_color.a * shape_coverage(in_local, in_size, radius, in_shape.y));
}

vec4 encode(vec4 colour) {
  vec3 rgb = uniforms.is_srgb > 0.5 ? to_linear(colour.rgb) : colour.rgb;
  return vec4(rgb * colour.a, colour.a);
}
