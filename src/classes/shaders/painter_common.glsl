// The painter's kinds and the varyings between its two stages.
#ifndef PAINTER_COMMON_GLSL
#define PAINTER_COMMON_GLSL

const uint KIND_RECT = 0u;
const uint KIND_LINE = 1u;
const uint KIND_DISC = 3u;
const uint KIND_CIRCLE = 4u;
const uint KIND_GLYPH = 5u;
const uint KIND_HALO = 6u;
const uint KIND_STILL = 7u;
const uint KIND_PIXELS = 8u;
const uint KIND_VIDEO = 9u;
const uint KIND_SPOTLIGHT = 10u;
const uint KIND_VIDEO_PIXELS = 11u;

const vec2 PIXELS_GRID = vec2(28.0, 16.0);

layout(set = 0, binding = 0, std140) uniform Screen {
  vec4 size;  // xy: the target size in pixels
} screen;

#endif
