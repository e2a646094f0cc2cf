// The uniform blocks of the scene and post programs, the look settings that feed them, and the
// write-only-on-change rule of the renderer. Every member is a vec4 or a mat4 of f32, so the
// std140 layout is the natural C++ layout (checked below).
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "utils/math.hpp"

namespace portfolio {

// The application's look, fixed by App::new.
struct LookSettings {
  float aberration = 0.006f;
  float aperture = 0.007f;
  float bloom_strength = 0.4f;
  float bloom_radius = 1.0f;
  float contrast = 1.2f;
  float core_light_intensity = 0.45f;
  float edge_shine = 0.25f;
  float environment_intensity = 0.9f;
  float exposure = 1.0f;
  float focus_offset = 0.0f;
  float target_rate = 120.0f;
  float glass_opacity = 0.3f;
  float glints = 1.2f;
  float grain = 0.04f;
  float key_intensity = 2.5f;
  float lens_maximum = 8.0f;
  float camera_sway = 1.0f;
  float fixed_render_scale = 1.0f;  // min(render scale of the metrics, 1 low quality / 2 normal)
  float rim_intensity = 0.8f;
  float shell_roughness = 0.06f;
  float saturation = 0.0f;
  float shutter = 1.6f;
  float idle_spin = 0.85f;
  float bloom_threshold = 1.4f;
  float vignette = 0.75f;
  float volume = 0.8f;
};

struct SceneUniforms {
  Mat4 view_projection;
  Mat4 tower;
  Vec4 camera;
  Vec4 key;
  Vec4 rim;
  Vec4 rim_fill;
  Vec4 key_color;
  Vec4 rim_color;
  Vec4 rim_fill_color;
  Vec4 core[3];
  Vec4 core_color;
  Vec4 environment;
  Vec4 shell;
  Vec4 edge_color;
};
static_assert(sizeof(SceneUniforms) == 352);
static_assert(offsetof(SceneUniforms, tower) == 64);
static_assert(offsetof(SceneUniforms, camera) == 128);
static_assert(offsetof(SceneUniforms, key) == 144);
static_assert(offsetof(SceneUniforms, rim) == 160);
static_assert(offsetof(SceneUniforms, rim_fill) == 176);
static_assert(offsetof(SceneUniforms, key_color) == 192);
static_assert(offsetof(SceneUniforms, rim_color) == 208);
static_assert(offsetof(SceneUniforms, rim_fill_color) == 224);
static_assert(offsetof(SceneUniforms, core) == 240);
static_assert(offsetof(SceneUniforms, core_color) == 288);
static_assert(offsetof(SceneUniforms, environment) == 304);
static_assert(offsetof(SceneUniforms, shell) == 320);
static_assert(offsetof(SceneUniforms, edge_color) == 336);

struct PostUniforms {
  Mat4 projection_inverse;
  Mat4 reprojection;
  Vec4 resolution;  // render width, render height, frame counter, motion clock
  Vec4 lens;        // aperture, focus distance, lens maximum, shutter factor
  Vec4 grade;       // aberration, bloom strength, contrast, exposure
  Vec4 finish;      // grain, saturation, vignette, bloom threshold
  Vec4 bloom;       // (1, 1, 1, bloom radius)
};
static_assert(sizeof(PostUniforms) == 208);
static_assert(offsetof(PostUniforms, reprojection) == 64);
static_assert(offsetof(PostUniforms, resolution) == 128);
static_assert(offsetof(PostUniforms, lens) == 144);
static_assert(offsetof(PostUniforms, grade) == 160);
static_assert(offsetof(PostUniforms, finish) == 176);
static_assert(offsetof(PostUniforms, bloom) == 192);

struct MaterialUniforms {
  Vec4 color;    // (grey, grey, grey, 1)
  Vec4 surface;  // metalness, roughness, bump scale, labels flag
};
static_assert(sizeof(MaterialUniforms) == 32);

// What the camera of the frame hands to the scene block.
struct SceneFrame {
  Mat4 view_projection = Mat4::identity();
  float yaw = 0.0f;
  Vec3 eye{0.0f, 0.0f, 2.3f};
  Vec3 core_points[3]{};
  float pointer_x = 0.0f;  // smoothed pointer in device coordinates
  float pointer_y = 0.0f;
  float label_rows = 1.0f;
};

SceneUniforms make_scene_uniforms(const SceneFrame& frame, const LookSettings& look);

struct PostFrame {
  Mat4 projection = Mat4::identity();
  Mat4 view_projection = Mat4::identity();
  Mat4 tower = Mat4::identity();
  Mat4 previous_view_projection = Mat4::identity();
  Mat4 previous_tower = Mat4::identity();
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint64_t frame_counter = 0;
  float motion_clock = 0.0f;
  float dt = 0.0f;
};

PostUniforms make_post_uniforms(const PostFrame& frame, const LookSettings& look);

// The current value of a block and the copy last written to the GPU. `take_changed` answers
// whether the block must be written now, and records it as written when it must. Members compare
// as floats: -0 equals +0, and a NaN always counts as a change.
template <typename Block>
struct UniformSlot {
  static_assert(sizeof(Block) % sizeof(float) == 0);
  static constexpr std::size_t float_count = sizeof(Block) / sizeof(float);

  Block current{};
  std::optional<Block> written;

  bool take_changed() {
    if (written && same_floats(current, *written)) return false;
    written = current;
    return true;
  }

  static bool same_floats(const Block& a, const Block& b) {
    float fa[float_count];
    float fb[float_count];
    std::memcpy(fa, &a, sizeof(Block));
    std::memcpy(fb, &b, sizeof(Block));
    for (std::size_t i = 0; i < float_count; ++i) {
      if (!(fa[i] == fb[i])) return false;
    }
    return true;
  }
};

}  // namespace portfolio
