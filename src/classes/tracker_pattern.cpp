// [SECTION] presented cassette and pattern
// [SECTION] per-frame clocks and pointer
// [SECTION] projection of the feature rectangles
// [SECTION] hover, content switches, title and caption
#include "classes/tracker_pattern.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "utils/label_case.hpp"

namespace portfolio {

namespace {

// Gives the fraction of the remaining gap to close in a step of `dt` for an exponential approach
// at `rate` per second, so easing does not depend on frame rate. For example, rate 6 and dt 1/60
// gives 1 - e^-0.1, about 0.095.
float smoothing(float rate, float dt) { return 1.0f - std::exp(-rate * dt); }

// Length of the UTF-8 sequence led by `lead` (1 for a stray continuation byte).
std::size_t utf8_length(unsigned char lead) {
  // Classifies by the lead byte alone. ASCII and continuation bytes (0x80 to 0xBF) both fall
  // through to 1, so a scan always advances at least one byte.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] presented cassette and pattern

std::span<const float> constellation_dash_pattern(std::uint8_t choice) {
  // Choices 0 and 1 both give dots, 2 gives dashes, and 3 and 4 give an empty span. With
  // `dash_choice` drawn evenly over 0..4, dots come up twice as often as dashes.
  switch (choice) {
    case 0:
    case 1: return constellation_dots;
    case 2: return constellation_dashes;
    default: return {};
  }
}

// A focus both wins and is written into `hover`, so the last focused cassette stays presented
// after the focus clears until the caller changes `hover`.
std::optional<PickCandidate> presented_cassette(const std::optional<PickCandidate>& focus,
                                                std::optional<PickCandidate>& hover) {
  if (focus) hover = focus;
  return hover;
}

// Splits the range of `r` times the total weight into consecutive slices: k1 gives picture, then
// k0 mosaic, then k3 pixels, then k2 none. For example, with k0=0.5, k1=0.2, k2=0.1, k3=0.2 and
// r=0.6, v=0.4, then -0.1 after k0, so mosaic. The final return only catches a `v` left above 0.
std::uint8_t choose_content(const ContentWeights& k, double r) {
  double v = r * (static_cast<double>(k.k0) + k.k1 + k.k2 + k.k3) - k.k1;
  if (v <= 0.0) return content_picture;
  v -= k.k0;
  if (v <= 0.0) return content_mosaic;
  v -= k.k3;
  if (v <= 0.0) return content_pixels;
  v -= k.k2;
  if (v <= 0.0) return content_none;
  return content_picture;
}

// Upper-cases the name code point by code point. `ends[k]` is the byte length of the first k+1
// upper-cased characters, which `title_prefix` uses to cut only on character boundaries.
void make_title(std::string& upper, std::vector<std::uint32_t>& ends, const Project& project) {
  upper.clear();
  ends.clear();
  const std::string_view name = project.name;
  std::size_t i = 0;
  while (i < name.size()) {
    append_upper(upper, next_code_point(name, i));
    ends.push_back(static_cast<std::uint32_t>(upper.size()));
  }
}

// Builds "client  ·  year  ·  display url", adding an arrow when the project has a url.
void make_caption(std::string& out, const Project& project) {
  out.clear();
  out += project.client;
  out += "  \u00b7  ";
  // The year: the date's first four bytes, never cutting a character in two.
  std::size_t year = 0;
  // Takes whole UTF-8 sequences while they end within the first four bytes. If a two-byte
  // character starts at byte 3, next is 5, so the loop stops with year=3.
  while (year < project.date.size()) {
    const std::size_t next = year + utf8_length(static_cast<unsigned char>(project.date[year]));
    if (next > 4 || next > project.date.size()) break;
    year = next;
  }
  out.append(project.date, 0, year);
  out += "  \u00b7  ";
  append_display_url(out, project);
  if (project.url) out += "  \u2197";
}

// An absent or out-of-range presentation drops the pattern and parks its strings in `spare_text`.
// The same box only updates `copy_offset`, with no new pattern or sound. Any other box builds a
// new pattern and queues a chord at its pan.
PresentedChange present_cassette(TrackerState& state, const std::optional<PickCandidate>& presented,
                                 std::span<const PileBox> boxes, std::span<const Project> projects,
                                 SoundControls& sound) {
  if (!presented || presented->box_index >= boxes.size() ||
      boxes[presented->box_index].project_index >= projects.size()) {
    if (state.pattern) {
      state.spare_text.caption = std::move(state.pattern->caption);
      state.spare_text.title_upper = std::move(state.pattern->title_upper);
      state.spare_text.title_ends = std::move(state.pattern->title_ends);
      state.pattern.reset();
    }
    return {};
  }
  if (state.pattern && state.pattern->box == presented->box_index) {
    state.pattern->copy_offset = presented->copy_offset;
    return {};
  }
  const PileBox& box = boxes[presented->box_index];
  make_pattern(state, *presented, box, box.project_index, projects[box.project_index]);
  sound.queue({.kind = SoundEvent::Chord, .pan = state.pattern->pan});
  return {.new_pattern = true, .pan = state.pattern->pan};
}

void make_pattern(TrackerState& state, const PickCandidate& presented, const PileBox& box,
                  std::uint64_t project_index, const Project& project) {
  // The seed mixes the box, the panel clock and the count of patterns made, so that the same box
  // presented again gets a new pattern even once the clock's f32 bits stop changing every frame.
  const std::uint32_t clock_bits = std::bit_cast<std::uint32_t>(static_cast<float>(state.panel_clock));
  const std::uint32_t b = static_cast<std::uint32_t>(presented.box_index);
  ++state.presentations;
  state.rng.state = std::rotl(b, 16) ^ clock_bits ^ 0x9E3779B9u ^
                    static_cast<std::uint32_t>(state.presentations * 0x85EBCA6Bu);
  Mulberry32& rng = state.rng;
  const double clock = state.panel_clock;

  // The caption's and the title's storage passes from pattern to pattern, through the spare
  // while no pattern is shown, so that presenting a cassette allocates nothing once warmed up.
  if (!state.pattern) {
    state.pattern.emplace();
    TrackerPattern& fresh = *state.pattern;
    fresh.caption = std::move(state.spare_text.caption);
    fresh.title_upper = std::move(state.spare_text.title_upper);
    fresh.title_ends = std::move(state.spare_text.title_ends);
    // Gives the strings capacity on the first pattern, so later titles and captions up to that
    // size reuse it.
    fresh.caption.reserve(256);
    fresh.title_upper.reserve(256);
    fresh.title_ends.reserve(256);
  }
  TrackerPattern& p = *state.pattern;

  // Each weight is an affine map of one draw r: k1 = 0.2+0.8r, k0 = 0.1+0.9r, k3 = 0.1+0.9r and k2
  // = 0.35r. The picture weight therefore never drops below 0.2.
  p.weights.k1 = static_cast<float>(rng.next() * 0.8 + 0.2);
  p.weights.k0 = static_cast<float>(rng.next() * 0.9 + 0.1);
  p.weights.k3 = static_cast<float>(rng.next() * 0.9 + 0.1);
  p.weights.k2 = static_cast<float>(rng.next() * 0.35);
  p.mark_probability = static_cast<float>(rng.next() * 0.4 + 0.15);
  // The clamp to 4 keeps a draw of exactly 1 inside 0..4.
  p.dash_choice = static_cast<std::uint8_t>(std::min(std::floor(rng.next() * 5.0), 4.0));

  // Three of the five slots hold 0, so anchor 0 gets three fifths of an even draw.
  static constexpr std::uint8_t anchors[5] = {0, 0, 0, 1, 2};
  for (std::size_t i = 0; i < tracked_feature_count; ++i) {
    const CassetteFeature& source = cassette_features[i];
    TrackedFeature& f = p.features[i];
    // Resetting first means fields not set below, such as hover and flash_until, start from their
    // defaults rather than from the previous pattern.
    f = TrackedFeature{};
    f.height = source.height;
    f.width = source.width;
    f.x = source.x;
    f.y = source.y;
    f.flag = source.flag;
    f.delay = static_cast<float>(rng.next() * 0.45);
    f.content_kind = choose_content(p.weights, rng.next());
    // The first content switch comes 1 to 3 seconds after the pattern is made.
    f.switch_time = clock + rng.next() * 2.0 + 1.0;
    const double style = rng.next();
    // Thresholds on one draw: solid below 0.5, brackets to 0.68, dashed to 0.85, faint above.
    f.frame_style = style < 0.5 ? frame_solid : style < 0.68 ? frame_brackets
                                              : style < 0.85 ? frame_dashed
                                                             : frame_faint;
    f.label_anchor = anchors[static_cast<std::size_t>(std::min(std::floor(rng.next() * 5.0), 4.0))];
    f.marks = rng.next() < p.mark_probability ? 1 : 0;
    f.square_marks = rng.next() < 0.5 ? 1 : 0;
    f.cross = rng.next() < 0.35 ? 1 : 0;
    // Only features at least 20 units wide can get a size readout.
    f.size_readout = (rng.next() < 0.3 && source.width >= 20.0f) ? 1 : 0;
    if (i == 0) {  // the label: at once, frame only, solid
      f.delay = 0.0f;
      f.content_kind = content_none;
      f.frame_style = frame_solid;
    }
  }

  // Gives 4 to 8 rings, clamped so a draw of 1 cannot give 9.
  p.ring_count = static_cast<std::uint32_t>(std::min(std::floor(rng.next() * 5.0 + 4.0), 8.0));
  for (std::uint32_t k = 0; k < max_orbit_rings; ++k) {
    // `OrbitRing::random` takes the generator's state directly, so it advances the same sequence
    // the later draws continue from. Unused slots are zeroed.
    p.rings[k] = k < p.ring_count ? OrbitRing::random(rng.state) : OrbitRing{};
  }
  p.ring_sizes = {static_cast<float>(rng.next() * 22.0 + 70.0),
                  static_cast<float>(rng.next() * 18.0 + 46.0),
                  static_cast<float>(rng.next() * 18.0 + 32.0)};

  make_caption(p.caption, project);
  make_title(p.title_upper, p.title_ends, project);

  p.box = presented.box_index;
  p.copy_offset = presented.copy_offset;
  p.project = project_index;
  p.pan = sound_pan(box.box.centre.x);
  p.start = clock;
  // A new pattern always starts fully opaque.
  state.opacity = 1.0f;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] per-frame clocks and pointer

void advance_tracker(TrackerState& state, const TrackerFrame& frame) {
  const float dt = frame.dt;
  state.panel_clock += dt;

  const bool was_tracked = state.pointer.flag != 0;
  const Vec2 before = state.pointer.position;
  // Touch input and a hovered overlay both count as untracked, which also hides the reticle.
  const bool tracked = frame.pointer_inside && !frame.touch && !frame.overlay_hovered;
  state.pointer.flag = tracked ? 1u : 0u;
  if (tracked) {
    // Maps NDC to pixels with y flipped. On an 800x600 viewport, (0,0) maps to (400,300) and y=1
    // maps to the top row.
    state.pointer.position = {(frame.pointer_ndc.x + 1.0f) * 0.5f * frame.width,
                              (1.0f - frame.pointer_ndc.y) * 0.5f * frame.height};
  }
  // Speed is measured only between two tracked frames, so re-entering the viewport does not read
  // the jump as motion. Otherwise speed decays: after 0.5 s it keeps e^-2, about 13.5%.
  if (dt > 0.0f && tracked && was_tracked) {
    const float moved = length(state.pointer.position - before);
    state.pointer_speed += (moved / dt - state.pointer_speed) * smoothing(6.0f, dt);
  } else {
    state.pointer_speed *= std::exp(-4.0f * dt);
  }
  // Resets a speed made non-finite, for example by a non-finite dt.
  if (!std::isfinite(state.pointer_speed)) state.pointer_speed = 0.0f;

  // The dash clock runs at 1x at rest, 2x at 500 pixels per second, and caps at 4x from 1500
  // upward.
  state.dash_clock += static_cast<double>(dt) * (std::min(state.pointer_speed / 500.0f, 3.0f) + 1.0f);
  state.spotlight += ((frame.focused ? 1.0f : 0.0f) - state.spotlight) * smoothing(6.0f, dt);
  state.reticle += (frame.reticle_target - state.reticle) * smoothing(14.0f, dt);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] projection of the feature rectangles

Mat4 presented_model(const PileBox& box, double copy_offset, float yaw) {
  // Applies the box placement, then lifts the result by `copy_offset` along y, then turns it by
  // `yaw` about y.
  const Mat4d model = rotation_y(static_cast<double>(yaw)) * translation(0.0, copy_offset, 0.0) *
                      box.placement;
  return mat_cast<float>(model);
}

void project_features(TrackerState& state, const PileBox& box, const FeatureView& view) {
  // Clears every entry, so the early return and any hidden feature leave nothing marked visible.
  for (ScreenFeature& s : state.screen) s = {};
  // The negated test also returns on a NaN opacity.
  if (!state.pattern || !(state.opacity > 0.0f)) return;
  const TrackerPattern& p = *state.pattern;
  const Mat4 model = presented_model(box, p.copy_offset, view.yaw);
  const Mat4 to_clip = view.view_projection * model;

  // The face towards the camera: the front face (+z) when the eye lies on its side. The back
  // face is the front turned half a turn about y, so x runs the other way there.
  const Vec3 centre = transform_point(model, Vec3{});
  const Vec3 normal = transform_direction(model, Vec3{0.0f, 0.0f, 1.0f});
  const bool front = dot(view.eye - centre, normal) >= 0.0f;
  const float face_z = static_cast<float>(case_half_extents[2]) * (front ? 1.0f : -1.0f);
  const float mirror = front ? 1.0f : -1.0f;
  // Clamps the viewport to at least one pixel.
  const float width = std::max(view.width, 1.0f);
  const float height = std::max(view.height, 1.0f);

  for (std::size_t i = 0; i < tracked_feature_count; ++i) {
    const TrackedFeature& f = p.features[i];
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    bool visible = true;
    // Bit 0 of `corner` picks the x side and bit 1 the y side, covering all four corners.
    for (int corner = 0; corner < 4 && visible; ++corner) {
      const float cx = f.x + ((corner & 1) != 0 ? 0.5f : -0.5f) * f.width;
      const float cy = f.y + ((corner & 2) != 0 ? 0.5f : -0.5f) * f.height;
      // Feature units are scaled by 0.01 into model units. `mirror` flips x on the back face.
      const Vec4 clip = to_clip * Vec4{cx * 0.01f * mirror, cy * 0.01f, face_z, 1.0f};
      // One corner behind the eye, beyond the far plane, or with NaN w hides the whole feature.
      if (!(clip.w > 0.0f) || !(clip.z / clip.w <= 1.0f)) {
        visible = false;
        break;
      }
      const float sx = (clip.x / clip.w + 1.0f) * 0.5f * width;
      const float sy = (1.0f - clip.y / clip.w) * 0.5f * height;
      if (!std::isfinite(sx) || !std::isfinite(sy)) {
        visible = false;
        break;
      }
      if (corner == 0) {
        x0 = x1 = sx;
        y0 = y1 = sy;
      } else {
        x0 = std::min(x0, sx);
        x1 = std::max(x1, sx);
        y0 = std::min(y0, sy);
        y1 = std::max(y1, sy);
      }
    }
    // Stores the screen-aligned bounding box of the four projected corners.
    if (visible) state.screen[i] = {.visible = 1, .x = x0, .y = y0, .width = x1 - x0, .height = y1 - y0};
  }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] hover, content switches, title and caption

void update_features(TrackerState& state, float dt) {
  if (!state.pattern) return;
  TrackerPattern& p = *state.pattern;
  const bool tracked = state.pointer.flag != 0;
  for (std::size_t i = 0; i < tracked_feature_count; ++i) {
    TrackedFeature& f = p.features[i];
    const ScreenFeature& s = state.screen[i];
    if (s.visible != 0) {
      float near = 0.0f;
      // Only features narrower than 80 units react to the pointer. Nearness falls linearly to 0 at
      // 120 pixels, so a distance of 30 gives 0.75.
      if (tracked && f.width < 80.0f) {
        const Vec2 centre{s.x + s.width * 0.5f, s.y + s.height * 0.5f};
        near = 1.0f - std::min(1.0f, length(state.pointer.position - centre) / 120.0f);
      }
      // Hover eases only while the feature is visible, so a hidden feature keeps its last value.
      f.hover += (near - f.hover) * smoothing(10.0f, dt);
    }
    // Each switch redraws the content kind, flashes for 0.09 s, and schedules the next switch 1.2
    // to 3.6 s later.
    if (state.panel_clock > f.switch_time) {
      f.content_kind = choose_content(p.weights, state.rng.next());
      f.flash_until = state.panel_clock + 0.09;
      f.switch_time = state.panel_clock + state.rng.next() * 2.4 + 1.2;
    }
  }
}

// Typing starts at 0.15 s and completes at 0.75 s. For example, 10 characters at age 0.45 gives
// 0.5, so 5 characters are shown.
std::size_t typed_characters(std::size_t count, double age) {
  const double typed = std::clamp((age - 0.15) / 0.6, 0.0, 1.0);
  // A hair of slack so that a clock summed from frame steps lands on whole characters.
  const double n = std::floor(static_cast<double>(count) * typed + 1e-6);
  return std::min(count, static_cast<std::size_t>(std::max(n, 0.0)));
}

// Clamps `n` to the title's character count and returns the bytes through the end of the nth
// character.
std::string_view title_prefix(const TrackerPattern& pattern, std::size_t n) {
  if (n == 0 || pattern.title_ends.empty()) return {};
  const std::size_t k = std::min(n, pattern.title_ends.size());
  return std::string_view(pattern.title_upper).substr(0, pattern.title_ends[k - 1]);
}

// The caption stays hidden until 0.5 s and is fully shown at 0.8 s. At 0.65 s it is at 0.5.
float caption_fade(double age) {
  return static_cast<float>(std::clamp((age - 0.5) / 0.3, 0.0, 1.0));
}

}  // namespace portfolio
