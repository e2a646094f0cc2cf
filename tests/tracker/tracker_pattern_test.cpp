/*
 * Tests the tracker's pattern layer: picking the presented cassette from focus and hover, when
 * present_cassette makes a new pattern and pushes a chord, the ranges and shares of a pattern's
 * random draws, caption and title text, the clocks eased by advance_tracker, projecting features
 * to the screen, and hover and content switches in update_features. Most tests build a Fixture of
 * three boxes, three projects, a TrackerState and SoundControls. They call present_cassette first,
 * because projection and feature updates work on the pattern it stores in the state. The tests
 * then call project_features with the resting camera view, and update_features last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "classes/tracker_pattern.hpp"
#include "classes/view.hpp"

namespace portfolio {
namespace {

// Builds a box centred at `centre` and turned by `turn` about the vertical axis. The three box
// axes are the x, y and z axes under the same turn as `placement`, so the oriented box and the
// placement stay in step. The height repeats the centre's y.
PileBox box_at(Vec3d centre, double turn = 0.0) {
  PileBox b;
  b.placement = translation(centre.x, centre.y, centre.z) * rotation_y(turn);
  b.box.centre = centre;
  b.box.axes = {Vec3d{std::cos(turn), 0, -std::sin(turn)}, Vec3d{0, 1, 0},
                Vec3d{std::sin(turn), 0, std::cos(turn)}};
  b.box.half_extents = case_half_extents;
  b.height = centre.y;
  return b;
}

// Passing std::nullopt as the url gives an offline project, which the caption test shows as
// "Offline" in place of a host.
Project project(std::string name, std::optional<std::string> url = "https://www.example.org/work") {
  return {.client = "Atelier Nord", .date = "2021-04", .id = "p", .name = std::move(name), .url = url};
}

// Three boxes at different x and heights, so chord pans differ, and a third project without an
// address.
struct Fixture {
  std::vector<PileBox> boxes{box_at({0.3, 0, 0}), box_at({-0.3, 0.5, 0}), box_at({0, 1, 0})};
  std::vector<Project> projects{project("Twelve Chars"), project("Other"), project("Third", std::nullopt)};
  TrackerState state;
  SoundControls sound;
};

// Camera of the scene at rest, for a 640 x 400 view.
FeatureView rest_view() {
  // A zero time step leaves nothing eased, so the camera stays at rest for the given size.
  CameraOutputs camera;
  Vec2 smoothed{};
  update_camera(camera, smoothed, {.dt = 0.0f, .render_width = 640, .render_height = 400});
  return {.view_projection = camera.view_projection, .eye = camera.eye, .yaw = 0.0f, .width = 640,
          .height = 400};
}

// Focus beats hover and is also written into the hover pick, so hover follows the focused
// cassette. Without focus the hover pick passes through unchanged, and with neither there is
// nothing to present.
TEST(TrackerPresented, FocusWinsOverHoverAndBecomesTheHoverPick) {
  const PickCandidate focus{1, 6.0}, hover{2, 3.0};
  std::optional<PickCandidate> pick = hover;
  EXPECT_EQ(presented_cassette(focus, pick), focus);
  EXPECT_EQ(pick, focus);  // box and copy offset
  pick = hover;
  EXPECT_EQ(presented_cassette(std::nullopt, pick), hover);
  EXPECT_EQ(pick, hover);
  pick.reset();
  EXPECT_EQ(presented_cassette(std::nullopt, pick), std::nullopt);
  EXPECT_EQ(presented_cassette(focus, pick), focus);
  EXPECT_EQ(pick, focus);
}

// Counts only the Chord events among everything pushed to sound.events.
std::size_t chords(const SoundControls& sound) {
  return static_cast<std::size_t>(std::count_if(sound.events.begin(), sound.events.end(),
                                                [](const SoundEvent& e) { return e.kind == SoundEvent::Chord; }));
}

// Keeping the same pick keeps the pattern. One frame with no pick discards it, and coming back
// makes a fresh pattern with a later start, new random draws and a second chord.
TEST(TrackerPresented, SameBoxAgainAfterOneFrameAwayMakesANewPatternAndChord) {
  Fixture f;
  const PickCandidate a{0, 0.0};
  // The first presentation pushes exactly one event, and that event is a chord.
  ASSERT_TRUE(present_cassette(f.state, a, f.boxes, f.projects, f.sound).new_pattern);
  ASSERT_EQ(f.sound.events.size(), 1u);
  EXPECT_EQ(f.sound.events[0].kind, SoundEvent::Chord);
  EXPECT_FLOAT_EQ(f.sound.events[0].pan, 0.1875f);  // 0.3 / 0.8 x 0.5
  const TrackerPattern first = *f.state.pattern;
  // Each presentation runs one 60 Hz frame later, so every call sees a different clock.
  f.state.panel_clock += 1.0 / 60.0;
  EXPECT_FALSE(present_cassette(f.state, a, f.boxes, f.projects, f.sound).new_pattern);  // kept
  f.state.panel_clock += 1.0 / 60.0;
  EXPECT_FALSE(present_cassette(f.state, std::nullopt, f.boxes, f.projects, f.sound).new_pattern);
  EXPECT_FALSE(f.state.pattern.has_value());  // discarded in the frame away
  EXPECT_EQ(chords(f.sound), 1u);
  f.state.panel_clock += 1.0 / 60.0;
  const PresentedChange again = present_cassette(f.state, a, f.boxes, f.projects, f.sound);
  ASSERT_TRUE(again.new_pattern);
  EXPECT_EQ(chords(f.sound), 2u);
  EXPECT_FLOAT_EQ(again.pan, 0.1875f);
  const TrackerPattern& second = *f.state.pattern;
  EXPECT_GT(second.start, first.start);
  // The two patterns must differ in at least one draw: ring sizes, the first ring's tilt, or a
  // feature's switch time. Switch times are measured from each pattern's own start, so the later
  // start alone does not count as a difference.
  bool differs = second.ring_sizes != first.ring_sizes || second.rings[0].tilt != first.rings[0].tilt;
  for (std::size_t i = 0; i < tracked_feature_count; ++i)
    differs = differs || second.features[i].switch_time - second.start != first.features[i].switch_time - first.start;
  EXPECT_TRUE(differs);
  // Another box: a new pattern and a chord panned by its place, clamped to the sides.
  f.boxes[2] = box_at({2.0, 1, 0});
  present_cassette(f.state, PickCandidate{1, 0.0}, f.boxes, f.projects, f.sound);
  present_cassette(f.state, PickCandidate{2, 0.0}, f.boxes, f.projects, f.sound);
  ASSERT_EQ(chords(f.sound), 4u);
  EXPECT_FLOAT_EQ(f.sound.events[2].pan, -0.1875f);
  EXPECT_FLOAT_EQ(f.sound.events[3].pan, 1.0f);
  EXPECT_FLOAT_EQ(f.state.pattern->pan, 1.0f);  // its ticks share the pan
}

TEST(TrackerPresented, AFrozenClockStillGivesANewPattern) {
  Fixture f;
  // Even when the clock's value cannot change between calls, leaving and coming back must still
  // draw different ring sizes.
  f.state.panel_clock = 1.0e7;  // f32 steps of 1 s: the clock's bits do not change between frames
  present_cassette(f.state, PickCandidate{0, 0.0}, f.boxes, f.projects, f.sound);
  const float first = f.state.pattern->ring_sizes[0];
  present_cassette(f.state, std::nullopt, f.boxes, f.projects, f.sound);
  present_cassette(f.state, PickCandidate{0, 0.0}, f.boxes, f.projects, f.sound);
  EXPECT_NE(f.state.pattern->ring_sizes[0], first);
}

// Focus stays on box 1 while hover moves between boxes 0 and 2. The presented cassette stays box
// 1, so the pattern, its start and its single chord are kept.
TEST(TrackerPresented, FocusedCassetteKeepsItsPatternWhileThePointerMovesOverOthers) {
  Fixture f;
  const PickCandidate focus{1, 0.0};
  std::optional<PickCandidate> hover = PickCandidate{1, 0.0};
  present_cassette(f.state, presented_cassette(focus, hover), f.boxes, f.projects, f.sound);
  const double start = f.state.pattern->start;
  for (const std::uint64_t hovered : {0, 2, 0, 2}) {
    f.state.panel_clock += 0.1;
    hover = PickCandidate{hovered, 0.0};
    EXPECT_FALSE(present_cassette(f.state, presented_cassette(focus, hover), f.boxes, f.projects, f.sound).new_pattern);
    EXPECT_EQ(f.state.pattern->box, 1u);
    EXPECT_EQ(f.state.pattern->start, start);
  }
  // The same box in another repetition only moves the pattern there.
  EXPECT_FALSE(present_cassette(f.state, PickCandidate{1, 6.0}, f.boxes, f.projects, f.sound).new_pattern);
  // A different copy offset on the same box only updates copy_offset: no new pattern and no chord.
  EXPECT_EQ(f.state.pattern->copy_offset, 6.0);
  EXPECT_EQ(chords(f.sound), 1u);
}

TEST(TrackerPresented, OutOfRangeBoxOrProjectIsNotPresented) {
  Fixture f;
  // Box index 3 is past the three boxes, so nothing is presented.
  EXPECT_FALSE(present_cassette(f.state, PickCandidate{3, 0.0}, f.boxes, f.projects, f.sound).new_pattern);
  // A project index past the three projects is rejected just like a bad box index.
  f.boxes[0].project_index = 7;
  EXPECT_FALSE(present_cassette(f.state, PickCandidate{0, 0.0}, f.boxes, f.projects, f.sound).new_pattern);
  EXPECT_FALSE(f.state.pattern.has_value());
  EXPECT_TRUE(f.sound.events.empty());  // nothing presented, no chord
}

// Smallest and largest of a value drawn over many patterns.
struct Span {
  // The bounds start at opposite extremes, so the first add sets both low and high.
  double low = 1e30, high = -1e30;
  void add(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
};

// Over 2000 patterns every uniform range is filled to both of its ends and every choice is made
// with its share.
// Once the first pattern has been made, moving from cassette to cassette, or to none and back,
// allocates nothing: the caption and title keep their storage, long addresses and names included.
TEST(TrackerPresented, PresentingCassettesAllocatesNothingOnceWarm) {
  Fixture f;
  // A long name with non-ASCII letters and long addresses make the caption and title as large as
  // they get in this walk, so later presentations fit in the storage reserved by the first.
  f.projects[0].name = "Ceramics of the long northern coast, \u00c5sgard \u00e9dition";
  f.projects[1].url = "https://www.atelier-nord-ceramics-studio.example.org/work/2021";
  f.projects[2].url = "https://web.archive.org/web/20190102/https://www.old-studio-site.example.com/";
  // Each box gets its own project, so every change of box also changes the caption and title text.
  for (std::size_t k = 0; k < f.boxes.size(); ++k) f.boxes[k].project_index = k;
  present_cassette(f.state, PickCandidate{0, 0.0}, f.boxes, f.projects, f.sound);
  // Reserving events up front keeps the chord pushes during the measured walk from allocating.
  f.sound.events.reserve(64);
  const std::optional<PickCandidate> walk[] = {PickCandidate{1, 0.0}, std::nullopt, PickCandidate{2, 0.0},
                                               PickCandidate{0, 3.0}, std::nullopt, std::nullopt,
                                               PickCandidate{1, 0.0}, PickCandidate{2, 0.0}};
  // Counts allocations on this thread only, from here to the end of the walk.
  const std::uint64_t before = tessarin::thread_allocations();
  std::size_t made = 0;
  for (const auto& presented : walk) {
    made += present_cassette(f.state, presented, f.boxes, f.projects, f.sound).new_pattern ? 1 : 0;
    f.state.panel_clock += 0.1;
  }
  EXPECT_EQ(tessarin::thread_allocations() - before, 0u);
  // Tracing the walk: box 1 is new, none discards, box 2 is new, box 0 at offset 3 is new, two
  // nones keep nothing, then box 1 and box 2 are new again, for 5 new patterns.
  EXPECT_EQ(made, 5u);
  ASSERT_TRUE(f.state.pattern);
  // An archived address is shown as the archived site's host with the year taken from the archive
  // path.
  EXPECT_EQ(f.state.pattern->caption,
            "Atelier Nord  \u00b7  2021  \u00b7  old-studio-site.example.com (archived 2019)  \u2197");
}

TEST(TrackerPattern, RangesAndSharesOverManySeeds) {
  constexpr int patterns = 2000;
  Fixture f;
  std::array<int, 9> ring_counts{};
  std::array<int, 5> dash_choices{};
  std::array<int, 4> styles{}, kinds{}, anchors{};
  std::array<Span, 3> sizes;
  std::array<Span, 4> weights;  // k0..k3
  Span marks_p, delay, switch_in;
  double expected_kinds[4] = {};
  int marks = 0, squares = 0, crosses = 0, readouts = 0, wide = 0;
  double mark_share = 0.0;
  for (int n = 0; n < patterns; ++n) {
    // Every pattern gets its own clock value. Resetting the pattern makes each call draw afresh,
    // and n % 3 cycles through the three boxes.
    f.state.panel_clock = n * 0.37;
    f.state.pattern.reset();
    present_cassette(f.state, PickCandidate{static_cast<std::uint64_t>(n % 3), 0.0}, f.boxes, f.projects, f.sound);
    const TrackerPattern& p = *f.state.pattern;
    ASSERT_LT(p.ring_count, ring_counts.size());
    ++ring_counts[p.ring_count];
    ASSERT_LT(p.dash_choice, dash_choices.size());
    ++dash_choices[p.dash_choice];
    for (int k = 0; k < 3; ++k) sizes[k].add(p.ring_sizes[k]);
    weights[0].add(p.weights.k0);
    weights[1].add(p.weights.k1);
    weights[2].add(p.weights.k2);
    weights[3].add(p.weights.k3);
    marks_p.add(p.mark_probability);
    mark_share += p.mark_probability;
    // Each pattern adds its expected count per content kind: the features after the first, times
    // that kind's weight over the sum of the four weights.
    const double total = double{p.weights.k0} + p.weights.k1 + p.weights.k2 + p.weights.k3;
    expected_kinds[0] += (tracked_feature_count - 1) * p.weights.k0 / total;
    expected_kinds[1] += (tracked_feature_count - 1) * p.weights.k1 / total;
    expected_kinds[2] += (tracked_feature_count - 1) * p.weights.k2 / total;
    expected_kinds[3] += (tracked_feature_count - 1) * p.weights.k3 / total;
    // Feature 0 is fixed in every pattern: no delay, no content, a solid frame. It is left out of
    // the style, kind and delay tallies.
    EXPECT_EQ(p.features[0].delay, 0.0f);
    EXPECT_EQ(p.features[0].content_kind, content_none);
    EXPECT_EQ(p.features[0].frame_style, frame_solid);
    for (std::size_t i = 0; i < tracked_feature_count; ++i) {
      const TrackedFeature& t = p.features[i];
      switch_in.add(t.switch_time - p.start);
      ASSERT_LE(t.label_anchor, 2);
      ++anchors[t.label_anchor];
      EXPECT_EQ(t.shown, 0);
      marks += t.marks;
      squares += t.square_marks;
      crosses += t.cross;
      // Only features at least 20 wide may show a size readout; narrower ones must never have one.
      if (cassette_features[i].width >= 20.0f) {
        ++wide;
        readouts += t.size_readout;
      } else {
        EXPECT_EQ(t.size_readout, 0);
      }
      // Geometry and flag are copied straight from cassette_features, never drawn at random.
      EXPECT_EQ(t.width, cassette_features[i].width);
      EXPECT_EQ(t.height, cassette_features[i].height);
      EXPECT_EQ(t.x, cassette_features[i].x);
      EXPECT_EQ(t.y, cassette_features[i].y);
      EXPECT_EQ(t.flag, cassette_features[i].flag);
      if (i > 0) {
        delay.add(t.delay);
        ++styles[t.frame_style];
        ++kinds[t.content_kind];
      }
    }
  }
  // The low bound must lie in the range and within 1% of the range's bottom. The high bound must
  // stay strictly below the top yet within 1% of it, which checks a half-open range filled to both
  // ends.
  const auto fills = [](const Span& s, double low, double high, const char* name) {
    EXPECT_GE(s.low, low) << name;
    EXPECT_LT(s.low, low + (high - low) * 0.01) << name;
    EXPECT_LT(s.high, high) << name;
    EXPECT_GT(s.high, high - (high - low) * 0.01) << name;
  };
  fills(sizes[0], 70.0, 92.0, "ring size x");
  fills(sizes[1], 46.0, 64.0, "ring size y");
  fills(sizes[2], 32.0, 50.0, "ring size z");
  fills(weights[0], 0.1, 1.0, "k0");
  fills(weights[1], 0.2, 1.0, "k1");
  fills(weights[2], 0.0, 0.35, "k2");
  fills(weights[3], 0.1, 1.0, "k3");
  fills(marks_p, 0.15, 0.55, "mark probability");
  fills(delay, 0.0, 0.45, "delay");
  fills(switch_in, 1.0, 3.0, "first switch");

  // 4 to 8 rings, a fifth each; dash choices a fifth each.
  EXPECT_EQ(ring_counts[0] + ring_counts[1] + ring_counts[2] + ring_counts[3], 0);
  // With 2000 patterns a fifth is 400 draws; a tolerance of 0.03 allows 340 to 460.
  for (std::uint32_t c = 4; c <= 8; ++c) EXPECT_NEAR(ring_counts[c] / double{patterns}, 0.2, 0.03) << c;
  for (int c = 0; c < 5; ++c) EXPECT_NEAR(dash_choices[c] / double{patterns}, 0.2, 0.03) << c;
  // Style shares follow the thresholds 0.5 / 0.68 / 0.85 (of 38000 draws).
  const double drawn = (tracked_feature_count - 1) * double{patterns};
  EXPECT_NEAR(styles[frame_solid] / drawn, 0.5, 0.015);
  EXPECT_NEAR(styles[frame_brackets] / drawn, 0.18, 0.01);
  EXPECT_NEAR(styles[frame_dashed] / drawn, 0.17, 0.01);
  EXPECT_NEAR(styles[frame_faint] / drawn, 0.15, 0.01);
  // Content kinds follow each pattern's weights.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(kinds[k] / drawn, expected_kinds[k] / drawn, 0.01) << k;
  // Label anchors 0, 0, 0, 1, 2 by fifths; the flags by their probabilities.
  const double all = tracked_feature_count * double{patterns};
  EXPECT_NEAR(anchors[0] / all, 0.6, 0.015);
  EXPECT_NEAR(anchors[1] / all, 0.2, 0.01);
  EXPECT_NEAR(anchors[2] / all, 0.2, 0.01);
  // Marks follow each pattern's own probability. The mean of those probabilities, drawn uniformly
  // from 0.15 to 0.55, is 0.35.
  EXPECT_NEAR(marks / all, mark_share / patterns, 0.01);
  EXPECT_NEAR(mark_share / patterns, 0.35, 0.01);
  EXPECT_NEAR(squares / all, 0.5, 0.012);
  EXPECT_NEAR(crosses / all, 0.35, 0.01);
  // Readout share is measured only over the features wide enough to carry a readout.
  EXPECT_NEAR(readouts / double(wide), 0.3, 0.015);
}

// Choices 0 and 1 give 1-on 3-off dots, choice 2 gives 4-on 4-off dashes, and choices 3 and 4 give
// an empty pattern.
TEST(TrackerPattern, ConstellationDashChoices) {
  const std::vector<float> dots{1.0f, 3.0f}, dashes{4.0f, 4.0f};
  for (const std::uint8_t c : {0, 1}) {
    const auto d = constellation_dash_pattern(c);
    EXPECT_EQ(std::vector<float>(d.begin(), d.end()), dots) << int{c};
  }
  const auto d = constellation_dash_pattern(2);
  EXPECT_EQ(std::vector<float>(d.begin(), d.end()), dashes);
  EXPECT_TRUE(constellation_dash_pattern(3).empty());
  EXPECT_TRUE(constellation_dash_pattern(4).empty());
}

// With four equal weights, r falls into quarter bands ordered picture, mosaic, pixels, none, and
// each band includes its upper end. For example r = 0.25 is still picture, and r = 0.26 is mosaic.
TEST(TrackerPattern, ContentChoiceByWeights) {
  const ContentWeights k{.k0 = 1.0f, .k1 = 1.0f, .k2 = 1.0f, .k3 = 1.0f};  // total 4
  struct Case {
    double r;
    std::uint8_t kind;
  };
  for (const Case c : {Case{0.0, content_picture}, Case{0.24, content_picture}, Case{0.25, content_picture},
                       Case{0.26, content_mosaic}, Case{0.5, content_mosaic}, Case{0.51, content_pixels},
                       Case{0.75, content_pixels}, Case{0.76, content_none}, Case{0.999, content_none}}) {
    EXPECT_EQ(choose_content(k, c.r), c.kind) << c.r;
  }
  // Without weight on the frame-only kind it is never picked; a rounding remainder gives kind 1.
  const ContentWeights no_frame{.k0 = 0.5f, .k1 = 0.2f, .k2 = 0.0f, .k3 = 0.3f};
  // With no weight on the frame-only kind, every r up to 1.0 stays in the pixels band. An r past
  // the total gives picture.
  EXPECT_EQ(choose_content(no_frame, 0.9999), content_pixels);
  EXPECT_EQ(choose_content(no_frame, 1.0), content_pixels);
  EXPECT_EQ(choose_content(no_frame, 1.5), content_picture);
}

TEST(TrackerPattern, CaptionAndTitle) {
  std::string caption;
  // The caption joins client, date and the url's host with the arrow, using two-space-padded
  // separators.
  make_caption(caption, project("x"));
  EXPECT_EQ(caption, "Atelier Nord  \u00b7  2021  \u00b7  example.org  \u2197");
  make_caption(caption, project("x", std::nullopt));
  EXPECT_EQ(caption, "Atelier Nord  \u00b7  2021  \u00b7  Offline");
  Project odd = project("x");
  odd.date = "20\u00e9\u00e9";  // a cut inside a character backs off to the whole characters
  make_caption(caption, odd);
  EXPECT_EQ(caption, "Atelier Nord  \u00b7  20\u00e9  \u00b7  example.org  \u2197");
  // An empty date still keeps both separators, leaving a doubled gap.
  odd.date = "";
  make_caption(caption, odd);
  EXPECT_EQ(caption, "Atelier Nord  \u00b7    \u00b7  example.org  \u2197");

  Fixture f;
  // The title is upper-cased, so the sharp s becomes two letters. title_ends still holds one entry
  // per source character, 11 here.
  f.projects[0].name = "stra\u00dfe caf\u00e9";
  present_cassette(f.state, PickCandidate{0, 0.0}, f.boxes, f.projects, f.sound);
  const TrackerPattern& p = *f.state.pattern;
  EXPECT_EQ(p.title_ends.size(), 11u);
  // title_prefix(p, n) gives the upper-case text of the first n source characters. A count past
  // the end is clamped to the whole title.
  EXPECT_EQ(title_prefix(p, 11), "STRASSE CAF\u00c9");
  EXPECT_EQ(title_prefix(p, 5), "STRASS");  // the fifth character is the sharp s
  EXPECT_EQ(title_prefix(p, 0), "");
  EXPECT_EQ(title_prefix(p, 40), "STRASSE CAF\u00c9");
}

TEST(TrackerPattern, TitleTypesInAndCaptionFades) {
  struct Case {
    double age;
    std::size_t typed;
    float fade;
  };
  // Typing starts at 0.15 s at 20 characters per second: (0.45 - 0.15) x 20 = 6 and (0.75 - 0.15)
  // x 20 = 12. The caption fades in linearly from 0.5 s to 0.8 s: at 0.65 s it is (0.65 - 0.5) /
  // 0.3 = 0.5.
  for (const Case c : {Case{0.0, 0, 0.0f}, Case{0.15, 0, 0.0f}, Case{0.45, 6, 0.0f}, Case{0.5, 7, 0.0f},
                       Case{0.65, 10, 0.5f}, Case{0.7, 11, 2.0f / 3.0f}, Case{0.75, 12, 5.0f / 6.0f},
                       Case{0.8, 12, 1.0f}, Case{5.0, 12, 1.0f}}) {
    EXPECT_EQ(typed_characters(12, c.age), c.typed) << c.age;
    EXPECT_NEAR(caption_fade(c.age), c.fade, 1e-5f) << c.age;
  }
  // The age reached by summing frame steps still completes the title at 0.75 s.
  double clock = 0.0;
  // Forty-five frame steps of 1/60 are summed in floating point, so the total may land just off
  // 0.75 s; typed_characters must still report the whole title.
  for (int i = 0; i < 45; ++i) clock += 1.0 / 60.0;
  EXPECT_EQ(typed_characters(12, clock), 12u);
  EXPECT_EQ(typed_characters(0, 1.0), 0u);
}

TEST(TrackerClocks, PointerTrackingAndSpeed) {
  struct Case {
    std::string name;
    bool inside, touch, overlay;
    std::uint32_t flag;
  };
  // The pointer is tracked only for a mouse inside the scene and not over the overlay; touch,
  // chrome hover and leaving the scene all clear the flag.
  for (const Case& c : std::vector<Case>{{"mouse over the scene", true, false, false, 1},
                                         {"touch", true, true, false, 0},
                                         {"over the chrome", true, false, true, 0},
                                         {"outside", false, false, false, 0}}) {
    TrackerState s;
    advance_tracker(s, {.dt = 0.1f, .pointer_inside = c.inside, .touch = c.touch, .overlay_hovered = c.overlay,
                        .pointer_ndc = {0.5f, 0.5f}, .width = 640, .height = 400});
    EXPECT_EQ(s.pointer.flag, c.flag) << c.name;
    if (c.flag) {
      // NDC (0.5, 0.5) maps to x = (0.5 + 1) / 2 x 640 = 480 and y = (1 - 0.5) / 2 x 400 = 100,
      // with y flipped downward.
      EXPECT_FLOAT_EQ(s.pointer.position.x, 480.0f);
      EXPECT_FLOAT_EQ(s.pointer.position.y, 100.0f);
    }
  }
  TrackerState s;
  const TrackerFrame still{.dt = 0.1f, .pointer_inside = true, .pointer_ndc = {0, 0}, .width = 640, .height = 400};
  advance_tracker(s, still);
  EXPECT_EQ(s.pointer_speed, 0.0f);  // not tracked before: no speed from the first position
  TrackerFrame moved = still;
  moved.pointer_ndc = {0.5f, 0.0f};  // 160 points in 0.1 s
  advance_tracker(s, moved);
  // The measured speed, 160 / 0.1 = 1600 points per second, is eased in at rate 6 per second: 1 -
  // exp(-6 x 0.1).
  EXPECT_NEAR(s.pointer_speed, 1600.0f * (1.0f - std::exp(-0.6f)), 1e-2f);
  const float speed = s.pointer_speed;
  const double dash = s.dash_clock;
  TrackerFrame gone = moved;
  gone.pointer_inside = false;
  advance_tracker(s, gone);
  // Once the pointer is no longer tracked, the speed decays at rate 4 per second.
  EXPECT_NEAR(s.pointer_speed, speed * std::exp(-0.4f), 1e-3f);
  // The dash clock runs at 1 + min(speed / 500, 3) times real time, so fast pointer motion speeds
  // the dashes up to four times.
  EXPECT_NEAR(s.dash_clock - dash, 0.1 * (std::min(s.pointer_speed / 500.0f, 3.0f) + 1.0f), 1e-6);
  // The panel clock simply sums the three 0.1 s steps.
  EXPECT_NEAR(s.panel_clock, 0.3, 1e-6);
}

TEST(TrackerClocks, SpotlightAndReticleEase) {
  TrackerState s;
  advance_tracker(s, {.dt = 0.1f, .focused = true, .reticle_target = -1.0f});
  // The spotlight eases toward 1 at rate 6 per second, and the reticle eases toward its target at
  // rate 14 per second.
  EXPECT_NEAR(s.spotlight, 1.0f - std::exp(-0.6f), 1e-6f);
  EXPECT_NEAR(s.reticle, -(1.0f - std::exp(-1.4f)), 1e-6f);
  for (int i = 0; i < 100; ++i) advance_tracker(s, {.dt = 0.1f, .focused = false, .reticle_target = 1.0f});
  EXPECT_NEAR(s.spotlight, 0.0f, 1e-6f);
  EXPECT_NEAR(s.reticle, 1.0f, 1e-6f);
  advance_tracker(s, {.dt = 0.0f});  // a zero step changes nothing
  EXPECT_NEAR(s.reticle, 1.0f, 1e-6f);
}

TEST(TrackerProjection, FrontFacingCassetteInView) {
  Fixture f;
  f.boxes[0] = box_at({0, 0.12, 0});
  present_cassette(f.state, PickCandidate{0, 0.0}, f.boxes, f.projects, f.sound);
  const FeatureView view = rest_view();
  project_features(f.state, f.boxes[0], view);
  for (const ScreenFeature& s : f.state.screen) EXPECT_EQ(s.visible, 1u);
  const ScreenFeature label = f.state.screen[0];
  // The label projects near the horizontal middle of the 640-point view and spans more than 100
  // points.
  EXPECT_NEAR(label.x + label.width / 2, 320.0f, 40.0f);
  EXPECT_GT(label.width, 100.0f);
  EXPECT_NEAR(label.width / label.height, 88.0f / 50.0f, 0.25f);  // the camera is tilted a little
  // Left reel left of the right reel, screws at the corners above the bottom ones.
  EXPECT_LT(f.state.screen[1].x, f.state.screen[2].x);
  // Screen y grows downward, so feature 8 sitting above feature 10 means a smaller y.
  EXPECT_LT(f.state.screen[8].y, f.state.screen[10].y);

  // Turned half a turn, the back face is tracked and the left reel is still on the left.
  f.boxes[0] = box_at({0, 0.12, 0}, std::numbers::pi);
  // At a half turn the back face is projected and the features are mirrored, so the left reel
  // stays on the screen's left.
  project_features(f.state, f.boxes[0], view);
  EXPECT_EQ(f.state.screen[1].visible, 1u);
  EXPECT_LT(f.state.screen[1].x, f.state.screen[2].x);

  // The tower's yaw and the copy offset move the cassette with it.
  f.boxes[0] = box_at({0, 0.12, 0});
  f.state.pattern->copy_offset = 0.3;
  project_features(f.state, f.boxes[0], view);
  // A copy offset of 0.3 must lift the label by more than 10 points on screen.
  EXPECT_LT(f.state.screen[0].y, label.y - 10.0f);
}

TEST(TrackerProjection, CornerBehindTheCameraHidesTheFeature) {
  Fixture f;
  const FeatureView view = rest_view();
  // Side on at the eye's depth: the long axis runs along the view direction, -x behind the eye.
  f.boxes[0] = box_at({-0.3, 0.12, view.eye.z}, std::numbers::pi / 2);
  present_cassette(f.state, PickCandidate{0, 0.0}, f.boxes, f.projects, f.sound);
  project_features(f.state, f.boxes[0], view);
  EXPECT_EQ(f.state.screen[0].visible, 0u);  // the label straddles the eye plane
  EXPECT_EQ(f.state.screen[8].visible, 0u);  // x = -45.2 mm: behind
  EXPECT_EQ(f.state.screen[9].visible, 1u);  // x = +45.2 mm: in front
  // Beyond the far plane nothing is visible.
  f.boxes[0] = box_at({0, 0, -40});
  project_features(f.state, f.boxes[0], view);
  for (const ScreenFeature& s : f.state.screen) EXPECT_EQ(s.visible, 0u);
  // Without a pattern nothing is projected.
  f.state.pattern.reset();
  f.boxes[0] = box_at({0, 0.12, 0});
  project_features(f.state, f.boxes[0], view);
  EXPECT_EQ(f.state.screen[0].visible, 0u);
}

TEST(TrackerFeatures, HoverNearnessAndContentSwitches) {
  Fixture f;
  f.boxes[0] = box_at({0, 0.12, 0});
  present_cassette(f.state, PickCandidate{0, 0.0}, f.boxes, f.projects, f.sound);
  project_features(f.state, f.boxes[0], rest_view());
  const ScreenFeature& reel = f.state.screen[1];
  // The pointer sits at the reel's screen centre, where nearness is full.
  f.state.pointer = {.flag = 1, .position = {reel.x + reel.width / 2, reel.y + reel.height / 2}};
  update_features(f.state, 0.1f);
  const TrackerPattern& p = *f.state.pattern;
  // Hover eases toward nearness at rate 10 per second: 1 - exp(-10 x 0.1).
  EXPECT_NEAR(p.features[1].hover, 1.0f - std::exp(-1.0f), 1e-5f);
  EXPECT_EQ(p.features[0].hover, 0.0f);  // the label is 88 mm wide: never near
  for (std::size_t i = 2; i < tracked_feature_count; ++i) EXPECT_LT(p.features[i].hover, p.features[1].hover);
  f.state.pointer.flag = 0;
  update_features(f.state, 0.1f);
  // With the pointer flag cleared, hover eases back down from where it was.
  EXPECT_LT(p.features[1].hover, 1.0f - std::exp(-1.0f));
  // Halfway out of the 120-point reach: half as near.
  for (TrackedFeature& t : f.state.pattern->features) t.hover = 0.0f;
  // Sixty points out from the centre is halfway through the 120-point reach, so the target
  // nearness is 0.5.
  f.state.pointer = {.flag = 1, .position = {reel.x + reel.width / 2 + 60.0f, reel.y + reel.height / 2}};
  update_features(f.state, 0.1f);
  EXPECT_NEAR(p.features[1].hover, 0.5f * (1.0f - std::exp(-1.0f)), 1e-5f);

  // Past a switch time: a flash of 0.09 s and the next switch 1.2 to 3.6 s later.
  f.state.panel_clock = p.start + 3.5;
  update_features(f.state, 0.0f);
  for (const TrackedFeature& t : p.features) {
    EXPECT_NEAR(t.flash_until, f.state.panel_clock + 0.09, 1e-9);
    EXPECT_GE(t.switch_time, f.state.panel_clock + 1.2);
    EXPECT_LT(t.switch_time, f.state.panel_clock + 3.6);
  }
  // Over many switches the next one comes anywhere from 1.2 to 3.6 s later.
  Span next;
  for (int n = 0; n < 100; ++n) {
    // Each step adds 4 s, more than the 3.6 s longest gap, so every feature switches on every
    // call.
    f.state.panel_clock += 4.0;
    update_features(f.state, 0.0f);
    for (const TrackedFeature& t : p.features) next.add(t.switch_time - f.state.panel_clock);
  }
  EXPECT_LT(next.low, 1.22);
  EXPECT_GT(next.high, 3.57);
}

}  // namespace
}  // namespace portfolio
