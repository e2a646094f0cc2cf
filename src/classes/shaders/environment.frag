#version 450
// Prefilters the studio (a black room with five emissive panels) into one face of one mip
// level of the environment cube: 16 sub-texel rays at roughness 0, otherwise 1024 GGX
// importance samples, each evaluated against the panels analytically.

struct Panel {
  vec4 center;  // xyz centre, w half width
  vec4 normal;  // xyz unit normal facing the origin, w half height
  vec4 across;  // xyz the panel's horizontal axis
  vec4 color;   // rgb radiance
};

layout(set = 0, binding = 0, std140) uniform Uniforms {
  Panel panels[5];
  vec4 destination;  // face 0..5, roughness, sample count, face size in texels
} uniforms;

layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColor;

const float PI = 3.141592653589793;

vec3 face_direction(int face, vec2 uv) {
  float u = 2.0 * uv.x - 1.0;
  float v = 2.0 * uv.y - 1.0;
  vec3 d;
  if (face == 0) d = vec3(1.0, -v, -u);
  else if (face == 1) d = vec3(-1.0, -v, u);
  else if (face == 2) d = vec3(u, 1.0, v);
  else if (face == 3) d = vec3(u, -1.0, -v);
  else if (face == 4) d = vec3(u, -v, 1.0);
  else d = vec3(-u, -v, -1.0);
  return normalize(d);
}

vec3 radiance(vec3 d) {
  float nearest = 1e9;
  vec3 colour = vec3(0.0);
  for (int i = 0; i < 5; ++i) {
    Panel panel = uniforms.panels[i];
    vec3 n = panel.normal.xyz;
    vec3 c = panel.center.xyz;
    float facing = dot(d, n);
    if (abs(facing) < 1e-5) continue;
    float t = dot(c, n) / facing;
    if (t <= 0.0 || t >= nearest) continue;
    vec3 p = d * t - c;
    vec3 up = cross(n, panel.across.xyz);
    if (abs(dot(p, panel.across.xyz)) <= panel.center.w && abs(dot(p, up)) <= panel.normal.w) {
      nearest = t;
      colour = panel.color.rgb;
    }
  }
  return colour;
}

float radical_inverse(uint i) { return float(bitfieldReverse(i)) * 2.3283064365386963e-10; }

void main() {
  int face = int(uniforms.destination.x + 0.5);
  float roughness = uniforms.destination.y;
  float texel = 1.0 / uniforms.destination.w;

  if (roughness <= 0.0) {
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 16; ++k) {
      vec2 offset = (vec2(float(k % 4), float(k / 4)) + 0.5) / 4.0 - 0.5;
      sum += radiance(face_direction(face, vUv + offset * texel));
    }
    outColor = vec4(sum / 16.0, 1.0);
    return;
  }

  vec3 n = face_direction(face, vUv);
  vec3 up = abs(n.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
  vec3 tangent = normalize(cross(up, n));
  vec3 bitangent = cross(n, tangent);
  float alpha = roughness * roughness;
  uint count = uint(uniforms.destination.z);
  vec3 colour = vec3(0.0);
  float weight = 0.0;
  for (uint i = 0u; i < count; ++i) {
    vec2 xi = vec2(float(i) / float(count), radical_inverse(i));
    float phi = 2.0 * PI * xi.x;
    float cosTheta = sqrt((1.0 - xi.y) / (1.0 + (alpha * alpha - 1.0) * xi.y));
    float sinTheta = sqrt(max(1.0 - cosTheta * cosTheta, 0.0));
    vec3 h = tangent * (sinTheta * cos(phi)) + bitangent * (sinTheta * sin(phi)) + n * cosTheta;
    vec3 l = normalize(2.0 * dot(n, h) * h - n);
    float nl = dot(n, l);
    if (nl > 0.0) {
      colour += radiance(l) * nl;
      weight += nl;
    }
  }
  outColor = vec4(colour / max(weight, 1e-4), 1.0);
}
