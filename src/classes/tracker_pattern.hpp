// The tracker over the presented cassette: the random pattern made each time a new cassette is
// presented (which features show when, with which frame, content and readout, the orbit rings,
// the caption), its clocks and fades, the pointer tracking record and the projection of the
// twenty feature rectangles to the screen. Drawing it is tracker_draw.
//
// Threading: main thread only; everything here is plain data and pure computation.
// Errors: none; a presented box outside the pile or a project outside the list is not presented,
// and degenerate sizes are taken as at least 1 point.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classes/cassette_feature.hpp"
#include "classes/painter.hpp"
#include "classes/sound_controls.hpp"
#include "classes/tower.hpp"
#include "utils/math.hpp"
#include "utils/pile.hpp"
#include "utils/projects.hpp"

namespace portfolio {

inline constexpr std::size_t tracked_feature_count = 20;
inline constexpr std::size_t max_orbit_rings = 8;

// Content kinds of a feature.
enum : std::uint8_t {
  content_mosaic = 0,   // luminance glyph mosaic
  content_picture = 1,  // the still or the clip
  content_none = 2,     // frame only
  content_pixels = 3,   // the coarse colour grid
};

// Frame styles of a feature.
enum : std::uint8_t {
  frame_brackets = 0,
  frame_dashed = 1,
  frame_faint = 2,
  frame_solid = 3,
};

// One tracked feature of a pattern. Times are on the panel clock (seconds).
struct TrackedFeature {
  float delay = 0.0f;         // seconds after the pattern starts before it shows
  double flash_until = 0.0;   // it flashes at its first showing and at each content change
  float hover = 0.0f;         // 0..1, eased nearness of the pointer
  double switch_time = 0.0;   // next content change
  float height = 0.0f;        // millimetres, copied from its CassetteFeature
  float width = 0.0f;
  float x = 0.0f;
  float y = 0.0f;
  std::uint8_t flag = 0;
  std::uint8_t content_kind = content_none;
  std::uint8_t frame_style = frame_solid;
  std::uint8_t label_anchor = 0;  // 0 above, 1 below, 2 to the right of the frame
  std::uint8_t marks = 0;
  std::uint8_t shown = 0;  // 0 until first drawn
  std::uint8_t square_marks = 0;
  std::uint8_t cross = 0;
  std::uint8_t size_readout = 0;
};

// The four weights of the content choice, drawn once per pattern.
struct ContentWeights {
  float k0 = 0.0f, k1 = 0.0f, k2 = 0.0f, k3 = 0.0f;
};

// The constellation's dash patterns (points, drawn then skipped); entries 3 and 4 are solid.
inline constexpr std::array<float, 2> constellation_dots{1.0f, 3.0f};
inline constexpr std::array<float, 2> constellation_dashes{4.0f, 4.0f};
std::span<const float> constellation_dash_pattern(std::uint8_t choice);

struct TrackerPattern {
  std::array<TrackedFeature, tracked_feature_count> features{};
  std::array<OrbitRing, max_orbit_rings> rings{};  // the first ring_count are drawn
  std::uint8_t dash_choice = 3;       // 0..4, see constellation_dash_pattern
  ContentWeights weights;
  float mark_probability = 0.0f;
  std::uint64_t box = 0;              // presented box index
  double copy_offset = 0.0;           // its repetition of the pile (scene units)
  std::uint64_t project = 0;          // its project index
  float pan = 0.0f;                   // stereo position of its chord and ticks
  std::uint32_t ring_count = 4;       // 4..8
  std::array<float, 3> ring_sizes{};  // ring radii in millimetres (x, y, z)
  double start = 0.0;                 // panel clock at creation
  std::string caption;                // "client  ·  year  ·  host" with "  ↗" when it has an address
  std::string title_upper;            // the project's name, upper-cased
  std::vector<std::uint32_t> title_ends;  // byte end in title_upper after each name character
};

// Where the pointer is for the tracker: tracked (1) while a mouse pointer is inside the window
// and no overlay element is hovered; position in points.
struct PointerTracking {
  std::uint32_t flag = 0;
  Vec2 position;
};

// One feature rectangle on screen, in points.
struct ScreenFeature {
  std::uint32_t visible = 0;
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

struct TrackerState {
  std::optional<TrackerPattern> pattern;
  std::array<ScreenFeature, tracked_feature_count> screen{};
  float opacity = 0.0f;        // overlay opacity; 1 when a pattern is made
  float spotlight = 0.0f;      // eases to 1 while a cassette is focused
  float reticle = 0.0f;        // eases to -1 dragging, +1 over an address, else 0
  float pointer_speed = 0.0f;  // points per second, smoothed
  double panel_clock = 0.0;    // seconds
  double dash_clock = 0.0;     // seconds, runs faster with the pointer's speed
  Mulberry32 rng{0};           // the pattern's generator
  std::uint64_t presentations = 0;  // patterns made so far
  PointerTracking pointer;
  // The last pattern's caption and title storage while no pattern is shown.
  struct {
    std::string caption;
    std::string title_upper;
    std::vector<std::uint32_t> title_ends;
  } spare_text;
};

// The cassette the tower presents: the focus when one is set (the hover pick then follows it),
// else the hover pick.
std::optional<PickCandidate> presented_cassette(const std::optional<PickCandidate>& focus,
                                                std::optional<PickCandidate>& hover);

// The content kind that a draw r in [0, 1) picks under the weights.
std::uint8_t choose_content(const ContentWeights& weights, double r);

// The caption of a project: "{client}  ·  {year}  ·  {address}" and "  ↗" when it has an address.
void make_caption(std::string& out, const Project& project);

// The upper-case title of a project and the byte end of each of its characters.
void make_title(std::string& upper, std::vector<std::uint32_t>& ends, const Project& project);

// A chord to queue when a new pattern was made.
struct PresentedChange {
  bool new_pattern = false;
  float pan = 0.0f;
};

// Step 13: keeps, refreshes or replaces the pattern for the presented cassette (none discards it);
// a new pattern queues its chord in `sound`. A box outside the pile or whose project is outside
// the list is taken as none.
PresentedChange present_cassette(TrackerState& state, const std::optional<PickCandidate>& presented,
                                 std::span<const PileBox> boxes, std::span<const Project> projects,
                                 SoundControls& sound);

// Makes the pattern for box `box` of project `project` at the current panel clock.
void make_pattern(TrackerState& state, const PickCandidate& presented, const PileBox& box,
                  std::uint64_t project_index, const Project& project);

// What the per-frame clocks read.
struct TrackerFrame {
  float dt = 0.0f;                // dt', already clamped to at most 0.1
  bool pointer_inside = false;    // the tower's pointer-inside flag
  bool touch = false;             // the last pointer input was a touch
  bool overlay_hovered = false;   // an overlay element is under the pointer
  Vec2 pointer_ndc;
  float width = 1.0f;             // logical size of the view, points
  float height = 1.0f;
  bool focused = false;           // a cassette is focused (spotlight)
  float reticle_target = 0.0f;    // -1 dragging beyond a click, +1 over an address, else 0
};

// Per-frame steps 1 to 4: panel clock, pointer tracking and speed, dash clock, spotlight and
// reticle easing.
void advance_tracker(TrackerState& state, const TrackerFrame& frame);

// What the projection reads of the camera.
struct FeatureView {
  Mat4 view_projection = Mat4::identity();
  Vec3 eye;
  float yaw = 0.0f;
  float width = 1.0f;   // logical size of the view, points
  float height = 1.0f;
};

// The presented cassette's model matrix: its pile placement lifted by the copy offset and turned
// with the tower.
Mat4 presented_model(const PileBox& box, double copy_offset, float yaw);

// Per-frame step 5: the screen rectangles of the twenty features on the cassette face that looks
// towards the camera; a feature with any corner behind the camera or beyond the far plane is not
// visible.
void project_features(TrackerState& state, const PileBox& box, const FeatureView& view);

// Per-frame steps 6 and 7: pointer nearness of the visible features and the content switches.
void update_features(TrackerState& state, float dt);

// Characters of the title typed by `age` seconds into the pattern (of `count` in all).
std::size_t typed_characters(std::size_t count, double age);
// The title's first `n` characters, upper-cased.
std::string_view title_prefix(const TrackerPattern& pattern, std::size_t n);
// The caption's fade, 0 before 0.5 s, 1 from 0.8 s.
float caption_fade(double age);

}  // namespace portfolio
