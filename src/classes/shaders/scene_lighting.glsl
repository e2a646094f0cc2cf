// The lighting model of the lit scene programs: GGX specular with height-correlated Smith
// visibility and spherical-Gaussian Fresnel, Lambert diffuse, three directional and three point
// lights, and the prefiltered studio cube with an analytic DFG term and multiple-scattering
// compensation.
#ifndef SCENE_LIGHTING_GLSL
#define SCENE_LIGHTING_GLSL

layout(set = 0, binding = 1) uniform textureCube tEnvironment;
layout(set = 0, binding = 2) uniform sampler linearSampler;

layout(location = 0) in vec3 vWorld;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in vec2 vUv;
layout(location = 3) in vec3 vColor;

layout(location = 0) out vec4 outColor;

// Derivatives of the normal widen the lobe so thin highlights do not sparkle.
float surface_roughness(float roughness, vec3 n) {
  vec3 g3 = max(abs(dFdx(n)), abs(dFdy(n)));
  float g = max(g3.x, max(g3.y, g3.z));
  return min(max(roughness, 0.0525) + g, 1.0);
}

vec3 brdf(vec3 l, vec3 v, vec3 n, vec3 f0, float roughness) {
  float a = roughness * roughness;
  float a2 = a * a;
  vec3 h = normalize(l + v);
  float nl = clamp(dot(n, l), 0.0, 1.0);
  float nv = clamp(dot(n, v), 0.0, 1.0);
  float nh = clamp(dot(n, h), 0.0, 1.0);
  float vh = clamp(dot(v, h), 0.0, 1.0);
  float e = exp2((-5.55473 * vh - 6.98316) * vh);
  vec3 fresnel = f0 * (1.0 - e) + e;
  float visibility = 0.5 / max(nl * sqrt(a2 + (1.0 - a2) * nv * nv) +
                               nv * sqrt(a2 + (1.0 - a2) * nl * nl), 1e-6);
  float q = nh * nh * (a2 - 1.0) + 1.0;
  float distribution = a2 / (PI * q * q);
  return fresnel * visibility * distribution;
}

vec2 dfg(float roughness, float nv) {
  vec4 r = roughness * vec4(-1.0, -0.0275, -0.572, 0.022) + vec4(1.0, 0.0425, 1.04, -0.04);
  float a = min(r.x * r.x, exp2(-9.28 * nv)) * r.x + r.y;
  return vec2(-1.04 * a + r.z, 1.04 * a + r.w);
}

struct Studio {
  vec3 single;
  vec3 multiple;
  vec3 irradiance;
  vec3 radiance;
};

Studio studio(vec3 n, vec3 v, vec3 f0, float roughness) {
  Studio s;
  vec2 term = dfg(roughness, clamp(dot(n, v), 0.0, 1.0));
  s.single = f0 * term.x + term.y;
  float missing = 1.0 - (term.x + term.y);
  vec3 average = f0 + (1.0 - f0) * 0.047619;
  s.multiple = s.single * average / (1.0 - missing * average) * missing;
  float top = uniforms.environment.y - 1.0;
  s.irradiance = textureLod(samplerCube(tEnvironment, linearSampler), n, top).rgb *
                 uniforms.environment.x;
  vec3 r = normalize(mix(reflect(-v, n), n, roughness * roughness));
  s.radiance = textureLod(samplerCube(tEnvironment, linearSampler), r, roughness * top).rgb *
               uniforms.environment.x;
  return s;
}

vec4 lit(vec3 albedo, vec3 n, float roughnessIn) {
  vec3 v = normalize(uniforms.camera.xyz - vWorld);
  float roughness = surface_roughness(roughnessIn, n);
  float metalness = material.surface.x;
  vec3 diffuse = albedo * (1.0 - metalness);
  vec3 f0 = mix(vec3(0.04), albedo, metalness);
  vec3 colour = vec3(0.0);

  vec3 directions[3] = vec3[3](uniforms.key.xyz, uniforms.rim.xyz, uniforms.rimFill.xyz);
  vec3 radiances[3] = vec3[3](uniforms.keyColor.rgb * uniforms.key.w,
                              uniforms.rimColor.rgb * uniforms.rim.w,
                              uniforms.rimFillColor.rgb * uniforms.rimFill.w);
  for (int i = 0; i < 3; ++i) {
    vec3 l = directions[i];
    colour += clamp(dot(n, l), 0.0, 1.0) * radiances[i] * (diffuse / PI + brdf(l, v, n, f0, roughness));
  }
  for (int i = 0; i < 3; ++i) {
    vec3 toward = uniforms.core[i].xyz - vWorld;
    float d = length(toward);
    float ratio = d / 1.8;
    float window = clamp(1.0 - ratio * ratio * ratio * ratio, 0.0, 1.0);
    float falloff = (1.0 / max(d * d, 0.01)) * window * window;
    vec3 l = toward / max(d, 1e-6);
    vec3 c = uniforms.coreColor.rgb * uniforms.core[i].w * falloff;
    colour += clamp(dot(n, l), 0.0, 1.0) * c * (diffuse / PI + brdf(l, v, n, f0, roughness));
  }

  Studio s = studio(n, v, f0, roughness);
  vec3 total = s.single + s.multiple;
  vec3 diffuseShare = diffuse * (1.0 - max(total.x, max(total.y, total.z)));
  colour += s.radiance * s.single + s.multiple * s.irradiance + diffuseShare * s.irradiance;
  return vec4(colour, 1.0);
}

#endif
