/*
 * Drives the overlay's frame cycle and checks how input turns into activation, focus, hover and
 * drawn instances. Input given to begin_frame is judged against the hit regions pushed after the
 * previous begin_frame. The fixture's frame() helper therefore starts a frame with its input and
 * then pushes the regions that the next frame's input will hit. Pointer presses and releases set
 * pressed and clicked. Tab, Escape, Enter and space move or activate keyboard focus only while
 * keyboard_focus is set. A region with a link calls the opener instead of setting clicked. Later
 * tests check pixel snapping of rects and the geometry of the focus ring at scales 1 and 2.
 */
#include <string>
#include <vector>

#include "overlay_fixture.hpp"

namespace tessarin {
namespace {

using testing_overlay::Frame;

// Collects every address passed to fake_open. The fixture clears it on construction, so each test
// starts with an empty list.
std::vector<std::string> g_opened;
void fake_open(std::string_view address) { g_opened.emplace_back(address); }

class FrameCycle : public testing::Test {
 protected:
  FrameCycle() : overlay(testing_overlay::shared_context()) {
    // Link activations are routed here so the tests can see which addresses would be opened.
    overlay.opener = fake_open;
    g_opened.clear();
  }
  // One frame: the frame start with this input, then the regions pushed for the next frame.
  void frame(const Frame& f, const std::vector<HitRegion>& regions) {
    // Time advances by a sixtieth of a second on each frame. reduced is passed through, and the
    // hover test shows it shortens the highlight duration from 0.6 to 0.01.
    overlay.begin_frame(t, 1.0f / 60.0f, testing_overlay::metrics(320, 200), reduced, f.input);
    t += 1.0 / 60.0;
    for (const HitRegion& r : regions) overlay.push_hit_region(r);
  }
  Overlay overlay;
  double t = 0.0;
  bool reduced = false;
};

// Rects are x, y, width, height. A, B and C sit side by side, 10 wide, at x 0, 20 and 40.
constexpr HitRegion A{.id = 1, .rect = {0, 0, 10, 10}, .enabled = 1};
constexpr HitRegion B{.id = 2, .rect = {20, 0, 10, 10}, .enabled = 1};
constexpr HitRegion C{.id = 3, .rect = {40, 0, 10, 10}, .enabled = 1};
// Over covers A's lower-right quarter, so a point such as (7, 7) lies in both A and Over.
constexpr HitRegion Over{.id = 4, .rect = {5, 5, 10, 10}, .enabled = 1};
// DisabledOver covers A exactly but is disabled, so hit testing must skip it.
constexpr HitRegion DisabledOver{.id = 5, .rect = {0, 0, 10, 10}, .enabled = 0};

TEST_F(FrameCycle, PointerActivationTable) {
  struct Case {
    const char* name;
    std::vector<HitRegion> regions;
    Frame input;
    std::optional<std::uint32_t> clicked;
  };
  // clicked must hold a region's id only when a press and the following release both land on the
  // same enabled topmost region. A cancel in between, or a release elsewhere, leaves clicked
  // empty.
  const std::vector<Case> cases = {
      {"press and release on a region", {A}, Frame().down(5, 5).up(6, 6), 1},
      {"release elsewhere", {A, B}, Frame().down(5, 5).up(25, 5), std::nullopt},
      {"press outside, release on it", {A}, Frame().down(50, 50).up(5, 5), std::nullopt},
      {"cancel between", {A}, Frame().down(5, 5).cancel().up(5, 5), std::nullopt},
      {"later region wins", {A, Over}, Frame().down(7, 7).up(7, 7), 4},
      {"disabled on top lets the one below be hit", {A, DisabledOver}, Frame().down(5, 5).up(5, 5), 1},
      {"right edge is outside", {A}, Frame().down(10, 5).up(10, 5), std::nullopt},
      {"bottom edge is outside", {A}, Frame().down(5, 10).up(5, 10), std::nullopt},
      {"left and top edges are inside", {A}, Frame().down(0, 0).up(0, 0), 1},
      {"a later pair replaces an earlier one", {A, B}, Frame().down(5, 5).up(5, 5).down(25, 5).up(25, 5), 2},
  };
  for (const Case& c : cases) {
    // The first call pushes the case's regions with no input. The second delivers the input
    // against those regions and pushes none.
    frame(Frame(), c.regions);
    frame(c.input, {});
    EXPECT_EQ(overlay.clicked, c.clicked) << c.name;
    // In every case the press is over by the end of the frame, either released or cancelled.
    EXPECT_FALSE(overlay.pressed.has_value()) << c.name;
  }
}

// A press in one frame is kept in pressed and completes as a click on a release in a later frame.
// The regions must be pushed again on each frame for that release to hit A.
TEST_F(FrameCycle, PressSurvivesAcrossFramesUntilRelease) {
  frame(Frame(), {A});
  frame(Frame().down(5, 5), {A});
  EXPECT_EQ(overlay.pressed, 1u);
  frame(Frame().up(5, 5), {A});
  EXPECT_EQ(overlay.clicked, 1u);
}

TEST_F(FrameCycle, TabOrderTable) {
  // Tab handling is enabled only while keyboard_focus is nonzero.
  overlay.keyboard_focus = 1;
  struct Case {
    const char* name;
    std::optional<std::uint32_t> focused_before;
    bool shift;
    std::optional<std::uint32_t> focused_after;
  };
  const Case cases[] = {
      {"no focus: Tab goes to the first", std::nullopt, false, 1},
      {"no focus: Shift+Tab goes to the last", std::nullopt, true, 3},
      {"from the last, Tab wraps", 3, false, 1},
      {"from the first, Shift+Tab wraps", 1, true, 3},
      {"an unknown id counts as none", 99, false, 1},
      {"the middle moves on", 1, false, 2},
  };
  // C pushed twice and A disabled: ids listed once, at their first position, enabled or not.
  const HitRegion disabled_a{.id = 1, .rect = A.rect, .enabled = 0};
  // With the regions below, the tab order is 1, 2, 3. For example, Tab from 1 goes to 2, and
  // Shift+Tab from 1 wraps to 3.
  for (const Case& c : cases) {
    frame(Frame(), {disabled_a, B, C, C, A});
    overlay.focused = c.focused_before;
    Frame tab = Frame().shift(c.shift).key("Tab").key("Tab");  // at most one move a frame
    frame(tab, {});
    EXPECT_EQ(overlay.focused, c.focused_after) << c.name;
  }
}

TEST_F(FrameCycle, TabDirectionIsTheShiftHeldAtTheTabPress) {
  overlay.keyboard_focus = 1;
  // Shift down, Tab, Shift up within one frame: backwards, to the last region.
  frame(Frame(), {A, B, C});
  // Shift is held when Tab is pressed, so the move goes backwards from no focus to the last id, 3.
  frame(Frame().shift().key("Tab").shift(false), {A, B, C});
  EXPECT_EQ(overlay.focused, 3u);
  // Tab first, Shift pressed after it in the same frame: forwards.
  overlay.focused.reset();
  // Tab is pressed before Shift, so the move goes forwards to the first id, 1.
  frame(Frame().key("Tab").shift(), {A, B, C});
  EXPECT_EQ(overlay.focused, 1u);
}

TEST_F(FrameCycle, KeysNeedKeyboardFocusAndEscapeWinsOverEnter) {
  frame(Frame(), {A, B});
  // Tab is ignored here because keyboard_focus is still zero.
  frame(Frame().key("Tab"), {A, B});
  EXPECT_FALSE(overlay.focused.has_value());  // keyboard focus still off
  overlay.keyboard_focus = 1;
  frame(Frame().key("Tab"), {A, B});
  EXPECT_EQ(overlay.focused, 1u);
  // Escape and Enter arrive in the same frame. Escape clears the focus, and Enter then has nothing
  // to activate.
  frame(Frame().key("Escape").key("Enter"), {A, B});
  EXPECT_FALSE(overlay.focused.has_value());
  EXPECT_FALSE(overlay.clicked.has_value());
  overlay.focused = 2;
  // Space activates the focused region in the same way a click would.
  frame(Frame().key(" "), {A, B});
  EXPECT_EQ(overlay.clicked, 2u);
  frame(Frame().down(5, 5), {A, B});  // a press clears the focus
  EXPECT_FALSE(overlay.focused.has_value());
}

// Region 7 carries a link. Both a pointer click and Enter on the focused region pass the address
// to the opener, once each, and neither sets clicked.
TEST_F(FrameCycle, LinkActivationOpensTheAddressAndLeavesClickedEmpty) {
  overlay.keyboard_focus = 1;
  overlay.state(7).link = "https://example.test/";
  const HitRegion link{.id = 7, .rect = {0, 0, 10, 10}, .enabled = 1};
  frame(Frame(), {link});
  frame(Frame().down(1, 1).up(1, 1), {link});
  EXPECT_FALSE(overlay.clicked.has_value());
  overlay.focused = 7;
  frame(Frame().key("Enter"), {link});
  EXPECT_EQ(g_opened, (std::vector<std::string>{"https://example.test/", "https://example.test/"}));
}

TEST_F(FrameCycle, HoverFollowsThePointerAndRetargetsHighlights) {
  InteractionState& s = overlay.state(1);
  frame(Frame(), {A});
  // The pointer resting inside A, without any events, makes A hovered. Its highlight is then
  // retargeted to 1 and grows from the start.
  frame(Frame().at(5, 5), {A});
  EXPECT_EQ(overlay.hovered, 1u);
  EXPECT_EQ(s.highlight.target, 1.0f);
  EXPECT_EQ(s.grow_from_start, 1);
  Frame touch = Frame().at(5, 5);
  // Touch input does not count as hovering. The highlight is retargeted to 0 with the normal 0.6
  // duration.
  touch.input.touch = 1;
  frame(touch, {A});
  EXPECT_FALSE(overlay.hovered.has_value());
  EXPECT_EQ(s.highlight.target, 0.0f);
  EXPECT_EQ(s.grow_from_start, 0);
  EXPECT_FLOAT_EQ(s.highlight.duration, 0.6f);
  reduced = true;
  frame(Frame().at(5, 5), {A});
  EXPECT_FLOAT_EQ(s.highlight.duration, 0.01f);
}

TEST_F(FrameCycle, BoxesSnapToPixelsAndTransparentOnesAreDropped) {
  frame(Frame(), {});
  // At scale 1 a fill with zero outline width is snapped: 3.1 and 4.1 round to 3 and 4, and the
  // 0.2 size is raised to one pixel.
  overlay.rect(Rect{3.1f, 4.1f, 0.2f, 0.2f}, Color{1, 1, 1, 1}, 0.0f);
  ASSERT_EQ(overlay.instances().size(), 1u);
  EXPECT_EQ(overlay.instances()[0].rect, (std::array<float, 4>{3, 4, 1, 1}));
  // Three calls must be dropped: a fully transparent colour, and overall opacity 0.
  overlay.rect(Rect{0, 0, 5, 5}, Color{1, 1, 1, 0}, 0.0f);
  overlay.opacity = 0.0f;
  overlay.rect(Rect{0, 0, 5, 5}, Color{1, 1, 1, 1}, 0.0f);
  overlay.opacity = 1.0f;
  // A nonzero third argument makes an outline. Its rect is kept unsnapped and the width is stored
  // in shape[1].
  overlay.rect(Rect{0.5f, 0.5f, 2.2f, 2.2f}, Color{1, 0, 0, 0.5f}, 2.0f);
  ASSERT_EQ(overlay.instances().size(), 2u);
  EXPECT_EQ(overlay.instances()[1].rect, (std::array<float, 4>{0.5f, 0.5f, 2.2f, 2.2f}));
  EXPECT_EQ(overlay.instances()[1].shape[1], 2.0f);
  // Both kept instances share one blend and no picture, so they form a single draw command.
  EXPECT_EQ(overlay.commands().size(), 1u);
}

// The ring is drawn around A, the first region pushed with the focused id. A later region with the
// same id is ignored.
TEST_F(FrameCycle, FocusRingAroundTheFirstRegionWithTheFocusedId) {
  overlay.keyboard_focus = 1;
  overlay.focus_ring_offset = 6.0f;
  overlay.focus_ring_colour = Color{0.25f, 0.5f, 0.75f, 1.0f};
  frame(Frame(), {A});
  overlay.focused = 1;
  overlay.push_hit_region(B);
  overlay.push_hit_region(A);
  overlay.push_hit_region(HitRegion{.id = 1, .rect = {100, 100, 5, 5}, .enabled = 1});  // not the first
  // The ring ignores the overlay's opacity and blend. It keeps focus_ring_colour at full alpha and
  // is drawn with Blend::Normal.
  overlay.opacity = 0.3f;
  overlay.blend = Blend::Exclusion;
  overlay.draw_focus_ring();
  ASSERT_EQ(overlay.instances().size(), 1u);
  const OverlayInstance& ring = overlay.instances()[0];
  // An outline one pixel wide, 7 pixels out from the 10 x 10 box, square-cornered, opaque.
  EXPECT_EQ(ring.rect, (std::array<float, 4>{-7, -7, 24, 24}));
  EXPECT_EQ(ring.color, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(ring.shape, (std::array<float, 4>{0, 1, 0, 0}));
  EXPECT_EQ(ring.data, (std::array<std::uint32_t, 4>{KIND_RECT, 0, 0, 0}));
  EXPECT_EQ(overlay.commands()[0].blend, Blend::Normal);
  // No focus, or keyboard focus off: no ring.
  overlay.keyboard_focus = 0;
  // With keyboard_focus off, no instance is added.
  overlay.draw_focus_ring();
  EXPECT_EQ(overlay.instances().size(), 1u);
}

TEST_F(FrameCycle, FocusRingAtScaleTwo) {
  overlay.keyboard_focus = 1;
  overlay.focus_ring_offset = 6.0f;
  // The frame is started directly at scale 2, and the region is pushed in this same frame for
  // draw_focus_ring to use.
  overlay.begin_frame(t, 1.0f / 60.0f, testing_overlay::metrics(320, 200, 2.0f), false, Frame().input);
  overlay.focused = 2;
  overlay.push_hit_region(HitRegion{.id = 2, .rect = {20.25f, 0.5f, 10, 10}, .enabled = 1});
  overlay.draw_focus_ring();
  ASSERT_EQ(overlay.instances().size(), 1u);
  // Outlines are not snapped: (13.25, -6.5, 24, 24) logical, doubled; the border is 2 pixels.
  EXPECT_EQ(overlay.instances()[0].rect, (std::array<float, 4>{26.5f, -13, 48, 48}));
  EXPECT_EQ(overlay.instances()[0].shape[1], 2.0f);
}

// Fills at scale 2 have their edges doubled and rounded half away from zero. Width and height come
// from the rounded edges with a minimum of one pixel. For the first case the bottom is (0.75 +
// 0.1) × 2 = 1.7 → 2, so the height 2 − 2 = 0 is raised to 1.
TEST_F(FrameCycle, BoxesAtScaleTwoSnapHalvesAwayFromZero) {
  overlay.begin_frame(t, 1.0f / 60.0f, testing_overlay::metrics(320, 200, 2.0f), false, Frame().input);
  struct Case {
    Rect rect;
    std::array<float, 4> pixels;
  };
  const Case cases[] = {
      {{1.25f, 0.75f, 2.5f, 0.1f}, {3, 2, 5, 1}},        // 2.5 -> 3, 1.5 -> 2, 7.5 -> 8; at least a pixel
      {{-1.25f, -0.75f, 0.5f, 0.5f}, {-3, -2, 1, 1}},    // -2.5 -> -3, -1.5 -> -2, -1.5 -> -2 (+1)
      {{10.2f, 20.7f, 3.0f, 4.0f}, {20, 41, 6, 8}},      // 20.4 -> 20, 41.4 -> 41, 26.4 -> 26, 49.4 -> 49
      {{0.1f, 0.1f, 0.1f, 0.1f}, {0, 0, 1, 1}},          // a fifth of a pixel still draws one
  };
  for (const Case& c : cases) overlay.rect(c.rect, Color{1, 1, 1, 1}, 0.0f);
  ASSERT_EQ(overlay.instances().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(overlay.instances()[i].rect, cases[i].pixels) << i;
    // Fills carry no outline width, so shape stays all zero.
    EXPECT_EQ(overlay.instances()[i].shape, (std::array<float, 4>{0, 0, 0, 0})) << i;
  }
  overlay.opacity = 0.5f;
  // An outline at scale 2 is doubled without rounding, and its 1.5 width becomes 3. Colour alpha
  // 0.5 times opacity 0.5 gives 0.25.
  overlay.rect(Rect{0.75f, 0.25f, 1.5f, 2.5f}, Color{1, 0, 0, 0.5f}, 1.5f);
  const OverlayInstance& outline = overlay.instances().back();
  EXPECT_EQ(outline.rect, (std::array<float, 4>{1.5f, 0.5f, 3, 5}));
  EXPECT_EQ(outline.shape, (std::array<float, 4>{0, 3, 0, 0}));
  EXPECT_EQ(outline.color, (std::array<float, 4>{1, 0, 0, 0.25f}));
}

}  // namespace
}  // namespace tessarin
