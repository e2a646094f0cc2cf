#version 450
// Clear glass, blended with premultiplied alpha: reflections add at full strength, what lies
// behind is dimmed by the coverage.
#include "scene_common.glsl"
#include "scene_lighting.glsl"

void main() {
  vec3 n = normalize(vNormal);
  vec3 v = normalize(uniforms.camera.xyz - vWorld);
  vec3 tint = vColor;
  float roughness = surface_roughness(uniforms.shell.z, n);
  Studio s = studio(n, v, vec3(0.04), roughness);
  vec3 colour = s.radiance * s.single + s.multiple * s.irradiance;
  float facing = abs(dot(n, v));
  float rim = 1.0 - facing;
  colour += uniforms.edgeColor.rgb * tint * (rim * rim * rim * rim + 0.015) * uniforms.shell.x;
  float fresnel = rim * rim * rim * rim * rim;
  float smoke = 1.0 - dot(tint, vec3(0.3333));
  float alpha = clamp(uniforms.shell.y + 0.5 * fresnel + 0.75 * smoke, 0.0, 1.0);
  outColor = vec4(colour, alpha);
}
