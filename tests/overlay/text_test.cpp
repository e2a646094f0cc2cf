/*
 * Tests text layout and text drawing on overlays that share one GPU context. Layout tests call
 * layout_text through the Text fixture and check glyph positions, line breaks, heights and link
 * data. Drawing tests obtain a cached handle from Overlay::text, then each frame call begin_frame,
 * set opacity or blend, call draw_text, sometimes upload, and inspect instances() and commands().
 * Redraws are expected to reuse glyphs built on a text's first draw and to upload only the
 * instances that changed. Every frame starts with begin_frame before anything is drawn.
 */
#include <cmath>
#include <cstring>

#include "overlay_fixture.hpp"

namespace tessarin {
namespace {

// Fixture with one overlay on the shared context and the test font added once per test.
class Text : public testing::Test {
 protected:
  Text() : overlay(testing_overlay::shared_context()) {
    // std::get also acts as the check that add_font succeeded, since it throws bad_variant_access
    // if the variant holds the error string.
    font = std::get<std::uint32_t>(overlay.add_font(testing_overlay::inter(), 400.0f));
  }
  TextOptions options(float size = 14.0f) const {
    // Letter spacing -0.2 px and line height 20 px are the values every expectation below is
    // computed from, for example a height of 20 per line.
    return TextOptions{.font = font, .letter_spacing = -0.2f, .line_height = 20.0f, .size = size};
  }
  // A width of nullopt gives no wrapping width, so lines break only at line feeds.
  TextLayout lay(std::vector<TextSpan> spans, std::optional<float> width = std::nullopt, bool balance = false,
                 bool tabular = false) {
    TextOptions o = options();
    o.balance = balance;
    o.tabular = tabular;
    return layout_text(overlay.fonts(), spans, o, width);
  }
  static std::vector<TextSpan> plain(std::string text) { return {TextSpan{.text = std::move(text)}}; }
  // Indexes fonts() with the id that add_font returned.
  const OverlayFont& face() const { return overlay.fonts()[font]; }
  Overlay overlay;
  std::uint32_t font = 0;
};

// Collects each glyph's x so that two layouts' horizontal placement can be compared as one vector.
std::vector<float> xs(const TextLayout& l) {
  std::vector<float> out;
  for (const PlacedGlyph& g : l.glyphs) out.push_back(g.x);
  return out;
}

TEST_F(Text, WhiteSpaceRules) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<float> width;
    std::size_t glyphs;
    std::size_t lines;
  };
  // Spaces produce no glyph but a no-break space does: "ab cd" gives 4 glyphs, "a", NBSP, "b"
  // gives 3, and "tiny enormousword" gives 4 + 12 = 16.
  const Case cases[] = {
      {"one space", "ab cd", std::nullopt, 4, 1},
      {"no-break space joins a word", "a\u00A0b", 1.0f, 3, 1},
      {"a plain space wraps at a tiny width", "a b", 1.0f, 2, 2},
      {"line feed breaks without a width", "a\nb", std::nullopt, 2, 2},
      {"a long word overflows on its own line", "tiny enormousword", 20.0f, 16, 2},
  };
  for (const Case& c : cases) {
    const TextLayout l = lay(plain(c.text), c.width);
    EXPECT_EQ(l.glyphs.size(), c.glyphs) << c.name;
    EXPECT_EQ(l.lines.size(), c.lines) << c.name;
    // Height is exactly line_height times the line count, for example 40 for two lines.
    EXPECT_FLOAT_EQ(l.height, 20.0f * float(c.lines)) << c.name;
  }
  // Runs of spaces and tabs collapse to one space, so the glyphs land where they do in the
  // single-space text.
  EXPECT_EQ(xs(lay(plain("ab cd"))), xs(lay(plain("ab  \t  cd"))));
  const TextLayout overflow = lay(plain("tiny enormousword"), 20.0f);
  // Glyph 4 is the long word's first letter and starts the second line at x 0; the word overflows
  // 20 px instead of being split.
  EXPECT_EQ(overflow.glyphs[4].x, 0.0f);
  EXPECT_GT(overflow.lines[1].width, 20.0f);
}

TEST_F(Text, SpansWithoutSpaceFormOneKernedWord) {
  const std::uint16_t a = face().glyph(U'A'), v = face().glyph(U'V');
  const std::int32_t kern = face().kerning(a, v);
  ASSERT_NE(kern, 0) << "Inter kerns A V";
  // A width of 1 breaks at every break opportunity, so staying on one line shows that a span
  // boundary without a space is not one.
  const TextLayout l = lay({TextSpan{.text = "A"}, TextSpan{.text = "V"}}, 1.0f);
  ASSERT_EQ(l.glyphs.size(), 2u);
  EXPECT_EQ(l.lines.size(), 1u);  // never split
  const float scale = 14.0f / face().units_per_em();
  // The second glyph sits at the first advance converted to pixels, plus the -0.2 px spacing, plus
  // the kerning converted with the same 14 / units-per-em scale.
  EXPECT_NEAR(l.glyphs[1].x, face().advance(a) * scale - 0.2f + kern * scale, 1e-4);
  // Another font index breaks the kerning pair.
  const std::uint32_t other = std::get<std::uint32_t>(overlay.add_font(testing_overlay::inter(), 400.0f));
  const TextLayout split = lay({TextSpan{.text = "A"}, TextSpan{.font = other, .text = "V"}});
  // The kerning term is gone, so no pair is kerned across two font indices.
  EXPECT_NEAR(split.glyphs[1].x, face().advance(a) * scale - 0.2f, 1e-4);
}

TEST_F(Text, LinesStackByTheLineHeightWithTheTextCentredInEach) {
  const TextLayout l = lay(plain("a\nb\nc"));
  ASSERT_EQ(l.lines.size(), 3u);
  EXPECT_FLOAT_EQ(l.height, 60.0f);
  for (std::size_t i = 0; i < 3; ++i) {
    const TextLine& line = l.lines[i];
    // Line i starts at i * 20, so the tops are 0, 20 and 40.
    EXPECT_FLOAT_EQ(line.top, 20.0f * float(i));
    // Half the leading above the ascent, half below the descent.
    EXPECT_NEAR((line.baseline - l.ascent) - line.top, (line.top + 20.0f) - (line.baseline + l.descent), 1e-4);
    // With one glyph per line, glyph i sits on line i's baseline.
    EXPECT_EQ(l.glyphs[i].baseline, line.baseline);
  }
  // Ascent plus descent equals the font's ascender-to-descender extent scaled to 14 px.
  EXPECT_NEAR(l.ascent + l.descent, 14.0f * (face().ascender() - face().descender()) / face().units_per_em(), 1e-4);
}

TEST_F(Text, LetterSpacingWidensGlyphsAndTheSpace) {
  TextOptions wide = options();
  wide.letter_spacing += 1.0f;
  const TextLayout narrow = lay(plain("a b"));
  // layout_text is called directly because lay() always uses the default options.
  const TextLayout spaced = layout_text(overlay.fonts(), plain("a b"), wide, std::nullopt);
  // 'a' and the space each grow by one pixel.
  EXPECT_NEAR(spaced.glyphs[1].x - narrow.glyphs[1].x, 2.0f, 1e-4);
  // The first glyph's advance differs by exactly the added pixel.
  EXPECT_NEAR(spaced.advances[0] - narrow.advances[0], 1.0f, 1e-4);
}

TEST_F(Text, WrapToleranceIsOneHundredthOfAPixel) {
  const float natural = lay(plain("ab cd")).width;
  // Widths short by up to 0.009 still fit on one line and 0.011 short wraps, so the fit tolerance
  // lies between those two values.
  EXPECT_EQ(lay(plain("ab cd"), natural - 0.005f).lines.size(), 1u);
  EXPECT_EQ(lay(plain("ab cd"), natural - 0.009f).lines.size(), 1u);
  EXPECT_EQ(lay(plain("ab cd"), natural - 0.011f).lines.size(), 2u);
  EXPECT_EQ(lay(plain("ab cd"), natural - 0.02f).lines.size(), 2u);
}

TEST_F(Text, BalanceKeepsTheLineCountAtTheNarrowestWidth) {
  const std::string text = "one two three four five six seven eight nine ten";
  const float natural = lay(plain(text)).width;
  // Seventy percent of the natural width makes the greedy breaker use two lines.
  const float w = natural * 0.7f;
  const TextLayout greedy = lay(plain(text), w);
  const TextLayout balanced = lay(plain(text), w, true);
  ASSERT_EQ(greedy.lines.size(), 2u);
  EXPECT_EQ(balanced.lines.size(), 2u);
  // Balancing narrows the layout without adding a line.
  EXPECT_LT(balanced.width, greedy.width);
  // One pixel less than the balanced width needs three lines, so the balanced width is within 1 px
  // of the narrowest two-line width.
  EXPECT_EQ(lay(plain(text), balanced.width - 1.0f).lines.size(), 3u);
  // Several words that fit on one line stay on it, placed as without balancing (one word alone
  // could not show a narrowed width: a word is never split).
  const TextLayout fits = lay(plain("one two three"), 400.0f, true);
  EXPECT_EQ(fits.lines.size(), 1u);
  EXPECT_EQ(xs(fits), xs(lay(plain("one two three"), 400.0f)));
}

TEST_F(Text, TabularFiguresAdvanceEqually) {
  const std::string digits = "0123456789";
  auto advances = [](const TextLayout& l) { return l.advances; };
  const auto proportional = advances(lay(plain(digits)));
  const auto tabular = advances(lay(plain(digits), std::nullopt, false, true));
  ASSERT_EQ(tabular.size(), 10u);
  // Every tabular digit advances as far as the digit 0.
  for (float a : tabular) EXPECT_FLOAT_EQ(a, tabular[0]);
  // The proportional digits differ in advance, so the check above would catch tabular having no
  // effect.
  EXPECT_NE(*std::min_element(proportional.begin(), proportional.end()),
            *std::max_element(proportional.begin(), proportional.end()));
  EXPECT_EQ(face().tabular(face().glyph(U'a')), face().glyph(U'a'));  // nothing to substitute
}

TEST_F(Text, CacheHandlesAndLinks) {
  // The second span targets a string address and the third a numeric id with bit 31 set; the first
  // has no target.
  const std::vector<TextSpan> spans = {TextSpan{.text = "mail "},
                                       TextSpan{.target = std::string("mailto:x@y.test"), .text = "x@y.test"},
                                       TextSpan{.target = std::uint32_t{0x80000005u}, .text = " five"}};
  const std::uint32_t h = overlay.text(spans, options(), std::nullopt);
  // Identical spans and options return the same cached handle.
  EXPECT_EQ(overlay.text(spans, options(), std::nullopt), h);
  std::vector<TextSpan> recoloured = spans;
  recoloured[0].colour = Color{1, 0, 0, 1};
  // Both a span's colour and the text size are part of the cache key, so changing either gives a
  // new handle.
  EXPECT_NE(overlay.text(recoloured, options(), std::nullopt), h);
  EXPECT_NE(overlay.text(spans, options(13.0f), std::nullopt), h);

  const TextLayout& l = overlay.layout(h);
  // Hashed string ids have kLinkIdBit set, while numeric ids are stored with that bit cleared, as
  // the next checks show.
  const std::uint32_t id = link_id("mailto:x@y.test");
  EXPECT_NE(id & kLinkIdBit, 0u);
  EXPECT_EQ(l.span_link_ids[1], id);
  EXPECT_EQ(l.span_link_ids[2], 5u);  // numeric ids lose bit 31
  // The span without a target carries no link id.
  EXPECT_FALSE(l.span_link_ids[0].has_value());
  // The two linked spans give two boxes on the one line.
  ASSERT_EQ(l.link_boxes.size(), 2u);
  EXPECT_EQ(l.link_boxes[0].id, id);
  // The first box starts at glyph 4, the linked span's first letter, since "mail" fills glyphs 0
  // to 3 and the space has none.
  EXPECT_FLOAT_EQ(l.link_boxes[0].rect.x, l.glyphs[4].x);
  // A link box is as tall as the ascent plus descent.
  EXPECT_FLOAT_EQ(l.link_boxes[0].rect.height, l.ascent + l.descent);
  // Only the string target is recorded in links, not the numeric id.
  ASSERT_EQ(l.links.size(), 1u);
  // The overlay's state for a hashed id gives back the address it came from.
  EXPECT_EQ(overlay.state(id).link, std::optional<std::string>("mailto:x@y.test"));
}

TEST(LinkId, SipHashOneThreeOfTheAddressAndAnEndByte) {
  // Fixed expected ids pin link_id's output, so any change to its hashing fails here.
  EXPECT_EQ(link_id("https://vorlaxo.example/"), 0xea4e6a35u);
  EXPECT_EQ(link_id("mailto:studio@vorlaxo.example"), 0xb103911eu);
  EXPECT_EQ(link_id(""), 0xa3c53defu);
}

TEST(OverlayFontParse, BrokenBytesGiveTheParsersError) {
  // Thirteen arbitrary bytes are not a font.
  const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  auto parsed = OverlayFont::parse(junk, std::nullopt);
  // parse reports failure as the string alternative of its result instead of throwing.
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  const std::span<const std::uint8_t> inter = testing_overlay::inter();
  // The first 200 bytes of a valid font also fail, so truncated data is caught.
  auto truncated = OverlayFont::parse(inter.first(200), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<std::string>(truncated));
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST(TextDrawing, UnderlineGrowsFromTheLeftAndShrinksToTheRight) {
  Overlay overlay(testing_overlay::shared_context());
  const std::uint32_t font = std::get<std::uint32_t>(overlay.add_font(testing_overlay::inter(), 400.0f));
  // One linked span gives the single link box used below.
  const TextSpan span{.target = std::string("https://u.test/"), .text = "link"};
  const std::uint32_t handle = overlay.text(std::span(&span, 1),
                                            TextOptions{.font = font, .line_height = 20.0f, .size = 14.0f}, std::nullopt);
  const LinkBox box = overlay.layout(handle).link_boxes.at(0);
  double t = 0.0;
  float scale = 1.0f;
  auto frame = [&](bool inside) {
    InputState input;
    input.inside = inside ? 1 : 0;
    // The pointer is 2 px inside the link box, whose coordinates are relative to the text drawn at
    // (10, 10).
    input.position = {10.0f + box.rect.x + 2.0f, 10.0f + box.rect.y + 2.0f};
    // The clock t moves by 0.1 each frame, matching the 0.1 passed to begin_frame, and the hover
    // tween follows it.
    overlay.begin_frame(t, 0.1f, testing_overlay::metrics(200, 100, scale), false, input);
    overlay.draw_text(handle, 10.0f, 10.0f, Color{1, 1, 1, 1});
    t += 0.1;
  };
  // The text's only rect instance is its underline, since glyphs use another kind.
  auto underline = [&]() -> std::optional<OverlayInstance> {
    for (const OverlayInstance& i : overlay.instances()) {
      if (i.data[0] == KIND_RECT) return i;
    }
    return std::nullopt;
  };
  frame(false);
  // With the pointer outside, no underline is drawn at all.
  EXPECT_FALSE(underline().has_value());
  frame(true);   // hovered from this frame on: the tween starts now
  frame(true);
  auto grown = underline();
  ASSERT_TRUE(grown.has_value());
  // While growing, the left edge stays at the rounded box left and the width is still below the
  // full box width.
  EXPECT_EQ(grown->rect[0], std::round(10.0f + box.rect.x));  // from the left edge
  EXPECT_LT(grown->rect[2], std::round(box.rect.width) + 1.0f);
  // Eight more hovered frames, 0.8 s, pass before the pointer leaves.
  for (int i = 0; i < 8; ++i) frame(true);
  frame(false);  // left: shrinks towards the right edge
  frame(false);
  auto shrinking = underline();
  ASSERT_TRUE(shrinking.has_value());
  // While shrinking, the right edge stays at the rounded box right and the left edge moves right.
  EXPECT_GT(shrinking->rect[0], std::round(10.0f + box.rect.x));
  EXPECT_NEAR(shrinking->rect[0] + shrinking->rect[2], std::round(10.0f + box.rect.x + box.rect.width), 1.0f);
  // The underline is the link box's bottom logical pixel: two physical rows at scale 2.
  scale = 2.0f;
  frame(true);
  auto doubled = underline();
  ASSERT_TRUE(doubled.has_value());
  // At scale 2 the bottom edge is twice the logical box bottom, rounded, and the underline is two
  // rows tall.
  EXPECT_EQ(doubled->rect[1] + doubled->rect[3], std::round(2.0f * (10.0f + box.rect.y + box.rect.height)));
  EXPECT_EQ(doubled->rect[3], 2.0f);
}

// A text's glyphs are gathered on its first draw; every draw places them anew.
TEST(TextDrawing, RedrawsFollowPositionOpacityAndColourAndNewGlyphsAreBuiltInOrder) {
  Overlay overlay(testing_overlay::shared_context());
  const std::uint32_t font = std::get<std::uint32_t>(overlay.add_font(testing_overlay::inter(), 400.0f));
  const TextOptions options{.font = font, .line_height = 20.0f, .size = 14.0f};
  const Color grey{0.5f, 0.5f, 0.5f, 0.8f};
  // The first text is "a", a space, "b", a no-break space (UTF-8 C2 A0), "c" and a grey "d": five
  // glyphs, one of them without an outline.
  const TextSpan first[] = {{.text = "a b\xC2\xA0" "c"}, {.text = "d", .colour = grey}};
  // "c" is shared with the first text, while "x" and "z" are new glyphs.
  const TextSpan second[] = {{.text = "cxz"}};
  const std::uint32_t one = overlay.text(first, options, std::nullopt);
  const std::uint32_t two = overlay.text(second, options, std::nullopt);
  const auto frame = [&] { overlay.begin_frame(0.0, 0.0f, testing_overlay::metrics(200, 100), false, InputState{}); };

  frame();
  overlay.draw_text(one, 10.0f, 10.0f, Color{1, 1, 1, 1});
  overlay.upload(testing_overlay::shared_context().queue);
  // These are the first text's four instances at (10, 10), opaque white except the grey "d".
  const std::vector<OverlayInstance> before(overlay.instances().begin(), overlay.instances().end());
  ASSERT_EQ(overlay.layout(one).glyphs.size(), 5u);
  ASSERT_EQ(before.size(), 4u);  // the no-break space is placed but has no outline

  const auto second_frame = [&](const Color& colour) {
    frame();
    // The 4 x 4 box is instance 0, the second text's glyphs are 1 to 3 and the first text's are 4
    // to 7.
    overlay.rect(Rect{0, 0, 4, 4}, Color{1, 1, 1, 1}, 0.0f);
    // Opacity 0.5 multiplies the alpha of every colour drawn after it, as checked below.
    overlay.opacity = 0.5f;
    overlay.draw_text(two, 0.0f, 0.0f, Color{1, 1, 1, 1});
    overlay.draw_text(one, 20.5f, 30.0f, colour);
  };
  second_frame(Color{0, 1, 0, 1});
  overlay.upload(testing_overlay::shared_context().queue);
  // The two runs differ only in the colour of the first text.
  second_frame(Color{1, 0, 0, 1});
  overlay.upload(testing_overlay::shared_context().queue);
  // Only the first text's three glyphs in the drawn colour change between runs; the grey "d" keeps
  // its span colour, so 3 instances are written.
  EXPECT_EQ(overlay.upload_stats().instances_written, 3u);  // the glyphs in the default colour
  const std::span<const OverlayInstance> after = overlay.instances();
  ASSERT_EQ(after.size(), 8u);
  // All three draws share one blend, so they form a single command.
  ASSERT_EQ(overlay.commands().size(), 1u);  // the box and both texts: one run
  EXPECT_EQ(overlay.commands()[0].instance_end, 8u);
  // "c" is the first text's glyph; "x" then "z" are built on the second text's first draw.
  EXPECT_EQ(after[1].data, before[2].data);
  // data[1] holds the glyph's location: "x" comes after "d" and "z" after "x", in the order they
  // were built.
  EXPECT_GT(after[2].data[1], before[3].data[1]);
  EXPECT_GT(after[3].data[1], after[2].data[1]);
  for (std::size_t i = 0; i < 4; ++i) {
    const OverlayInstance& a = after[4 + i];
    // The text moved from (10, 10) to (20.5, 30), so the offsets are 10.5 and 20, while width, uv
    // and data stay the same.
    EXPECT_FLOAT_EQ(a.rect[0] - before[i].rect[0], 10.5f) << i;
    EXPECT_FLOAT_EQ(a.rect[1] - before[i].rect[1], 20.0f) << i;
    EXPECT_EQ(a.rect[2], before[i].rect[2]) << i;
    EXPECT_EQ(a.uv, before[i].uv) << i;
    EXPECT_EQ(a.data, before[i].data) << i;
    const Color c = i < 3 ? Color{1, 0, 0, 1} : grey;
    // Alpha is scaled by opacity 0.5: the first three are red at alpha 0.5, and the grey "d" drops
    // from 0.8 to 0.4.
    EXPECT_EQ(a.color, (std::array<float, 4>{c.r, c.g, c.b, c.a * 0.5f})) << i;
  }

  frame();
  // At opacity 0 nothing is drawn, leaving no instances and no command.
  overlay.opacity = 0.0f;
  overlay.draw_text(one, 10.0f, 10.0f, Color{1, 1, 1, 1});
  EXPECT_TRUE(overlay.instances().empty());
  EXPECT_TRUE(overlay.commands().empty());
  overlay.opacity = 1.0f;
  overlay.rect(Rect{0, 0, 4, 4}, Color{1, 1, 1, 1}, 0.0f);
  // Switching blend after the box opens a second command for the text's four instances, covering
  // indices 1 to 5.
  overlay.blend = Blend::Exclusion;
  overlay.draw_text(one, 10.0f, 10.0f, Color{1, 1, 1, 1});
  ASSERT_EQ(overlay.commands().size(), 2u);  // another blend starts a run
  EXPECT_EQ(overlay.commands()[1].instance_start, 1u);
  EXPECT_EQ(overlay.commands()[1].instance_end, 5u);
  EXPECT_EQ(overlay.commands()[1].blend, Blend::Exclusion);
}

// Texts drawn as last frame at the same index push last frame's instances without placing them:
// frame after frame, the same instances and commands as an overlay that never uploads (and so
// places every glyph), and uploads that write exactly what changed since the last upload.
TEST(TextDrawing, RedrawsPushWhatPlacingAfreshPushes) {
  GpuContext& context = testing_overlay::shared_context();
  // uploaded uploads after most steps and afresh never does, so afresh places every glyph each
  // frame and serves as the reference.
  Overlay uploaded(context), afresh(context);
  const TextSpan row[] = {{.text = "Lantern Sessions"},
                          {.text = ", Lantern Records, 2022", .colour = Color{1, 1, 1, 0.45f}}};
  const TextSpan other{.text = "Drift Atlas"};
  const TextSpan link{.target = std::string("https://u.test/"), .text = "link"};
  struct Texts {
    std::uint32_t row = 0, other = 0, link = 0;
  };
  const auto texts = [&](Overlay& overlay) {
    const std::uint32_t font = std::get<std::uint32_t>(overlay.add_font(testing_overlay::inter(), 400.0f));
    const TextOptions options{.font = font, .letter_spacing = -0.2f, .line_height = 22.0f, .size = 14.0f};
    // A hovered link fades towards opacity 0.4.
    overlay.hover_style = HoverStyle{.kind = HoverStyle::Kind::Fade, .target_opacity = 0.4f};
    return Texts{overlay.text(row, options, std::nullopt), overlay.text(std::span(&other, 1), options, std::nullopt),
                 overlay.text(std::span(&link, 1), options, std::nullopt)};
  };
  const Texts a = texts(uploaded), b = texts(afresh);
  struct Step {
    const char* name;
    float scale = 1.0f, x = 24.0f, opacity = 0.5f, alpha = 1.0f;
    bool box_first = false;  // a box before the texts moves them one index on
    bool upload = true;
    bool hovered = false;    // the link fades towards its hover opacity
  };
  // The steps vary scale, position, opacity, colour alpha, instance index, whether an upload
  // happens, and hover.
  const Step steps[] = {
      {.name = "first draw"},
      {.name = "the same again"},
      {.name = "the same again, twice"},
      {.name = "another opacity", .opacity = 0.43f},
      {.name = "another position", .x = 24.5f, .opacity = 0.43f},
      {.name = "another colour alpha", .x = 24.5f, .opacity = 0.43f, .alpha = 0.9f},
      {.name = "one index on", .x = 24.5f, .opacity = 0.43f, .alpha = 0.9f, .box_first = true},
      {.name = "one index on again", .x = 24.5f, .opacity = 0.43f, .alpha = 0.9f, .box_first = true},
      {.name = "a fractional scale", .scale = 1.5f, .x = 24.5f, .opacity = 0.43f, .alpha = 0.9f, .box_first = true},
      {.name = "moved, not uploaded", .scale = 1.5f, .x = 30.0f, .box_first = true, .upload = false},
      {.name = "the same after no upload", .scale = 1.5f, .x = 30.0f, .box_first = true},
      {.name = "the same after an upload", .scale = 1.5f, .x = 30.0f, .box_first = true},
      {.name = "hovered link", .scale = 1.5f, .x = 30.0f, .box_first = true, .hovered = true},
      {.name = "hovered link, later", .scale = 1.5f, .x = 30.0f, .box_first = true, .hovered = true},
  };
  std::vector<OverlayInstance> last_upload;
  double t = 0.0;
  for (const Step& step : steps) {
    const auto draw = [&](Overlay& overlay, const Texts& texts) {
      InputState input;
      if (step.hovered) {
        const LinkBox box = overlay.layout(texts.link).link_boxes.at(0);
        input.inside = 1;
        // The pointer is 2 px inside the link box of the link drawn at (x, 60).
        input.position = {step.x + box.rect.x + 2.0f, 60.0f + box.rect.y + 2.0f};
      }
      overlay.begin_frame(t, 0.1f, testing_overlay::metrics(320, 200, step.scale), false, input);
      if (step.box_first) overlay.rect(Rect{0, 0, 4, 4}, Color{1, 1, 1, 1}, 0.0f);
      overlay.opacity = step.opacity;
      overlay.draw_text(texts.row, step.x, 40.0f, Color{0.95f, 0.95f, 0.95f, step.alpha});
      // Opacity goes back to 1 so that only the row is drawn at the step's opacity.
      overlay.opacity = 1.0f;
      overlay.draw_text(texts.link, step.x, 60.0f, Color{1, 1, 1, 1});
      overlay.draw_text(texts.other, step.x, 80.0f, Color{0.95f, 0.95f, 0.95f, 1.0f});
    };
    draw(uploaded, a);
    draw(afresh, b);
    t += 0.1;
    const std::span<const OverlayInstance> got = uploaded.instances(), expected = afresh.instances();
    ASSERT_EQ(got.size(), expected.size()) << step.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // A byte-wise comparison also catches float differences that == would treat as equal, such
      // as -0 against +0.
      EXPECT_EQ(std::memcmp(&got[i], &expected[i], sizeof(OverlayInstance)), 0) << step.name << ", instance " << i;
    }
    ASSERT_EQ(uploaded.commands().size(), afresh.commands().size()) << step.name;
    for (std::size_t i = 0; i < uploaded.commands().size(); ++i) {
      EXPECT_EQ(uploaded.commands()[i].instance_start, afresh.commands()[i].instance_start) << step.name;
      EXPECT_EQ(uploaded.commands()[i].instance_end, afresh.commands()[i].instance_end) << step.name;
    }
    // A skipped upload leaves last_upload as it was, so the next upload is compared with the last
    // one actually made.
    if (!step.upload) continue;
    uploaded.upload(context.queue);
    // instance_upload_span gives the range that differs from the last upload; when first is not
    // below end, nothing should be written.
    const InstanceSpan span = instance_upload_span(last_upload, expected);
    EXPECT_EQ(uploaded.upload_stats().instances_written, span.first < span.end ? span.end - span.first : 0)
        << step.name;
    last_upload.assign(expected.begin(), expected.end());
  }
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

// Glyph instances at the shipped scale of 2 and at positions with halves.
class TextAtScale : public testing::Test {
 protected:
  // The single text "Hg" gives two glyphs, drawn fresh by draw() at any scale and position.
  TextAtScale() : overlay(testing_overlay::shared_context()) {
    font = std::get<std::uint32_t>(overlay.add_font(testing_overlay::inter(), 400.0f));
    const TextSpan span{.text = "Hg"};
    handle = overlay.text(std::span(&span, 1), TextOptions{.font = font, .line_height = 20.0f, .size = 14.0f},
                          std::nullopt);
  }
  std::vector<OverlayInstance> draw(float scale, float x, float y) {
    overlay.begin_frame(0.0, 0.0f, testing_overlay::metrics(200, 100, scale), false, InputState{});
    overlay.draw_text(handle, x, y, Color{1, 1, 1, 1});
    return {overlay.instances().begin(), overlay.instances().end()};
  }
  // Looks up the cached entry for glyph i of the layout.
  const GlyphEntry& entry(std::size_t i) { return overlay.glyph_entry(font, overlay.layout(handle).glyphs[i].glyph); }
  // The baseline a glyph instance was placed on (its box reaches one pixel above the outline top).
  float baseline(const OverlayInstance& glyph, std::size_t i, float pixels_per_em) {
    return glyph.rect[1] + entry(i).max[1] * pixels_per_em + 1.0f;
  }
  Overlay overlay;
  std::uint32_t font = 0;
  std::uint32_t handle = 0;
};

TEST_F(TextAtScale, BoxesScaleWithTheFactorAndKeepOnePixelMargins) {
  const std::vector<OverlayInstance> one = draw(1.0f, 10.0f, 10.0f);
  const std::vector<OverlayInstance> two = draw(2.0f, 10.0f, 10.0f);
  ASSERT_EQ(one.size(), 2u);
  ASSERT_EQ(two.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // The outline box doubles; the margin stays one physical pixel on every side.
    EXPECT_NEAR(two[i].rect[0] + 1.0f, 2.0f * (one[i].rect[0] + 1.0f), 1e-3) << i;
    EXPECT_NEAR(two[i].rect[2] - 2.0f, 2.0f * (one[i].rect[2] - 2.0f), 1e-3) << i;
    EXPECT_NEAR(two[i].rect[3] - 2.0f, 2.0f * (one[i].rect[3] - 2.0f), 1e-3) << i;
    // The em coordinates span the quad: one em is 14 x scale pixels, y pointing up.
    for (const auto& [instance, p] : {std::pair{&one[i], 14.0f}, std::pair{&two[i], 28.0f}}) {
      EXPECT_NEAR((instance->uv[2] - instance->uv[0]) * p, instance->rect[2], 1e-3) << i << " " << p;
      EXPECT_NEAR((instance->uv[1] - instance->uv[3]) * p, instance->rect[3], 1e-3) << i << " " << p;
      // uv[0] and uv[1] are the outline's left and top in ems, pushed out by one pixel's worth of
      // em for the margin.
      EXPECT_NEAR(instance->uv[0] * p, entry(i).min[0] * p - 1.0f, 1e-3);
      EXPECT_NEAR(instance->uv[1] * p, entry(i).max[1] * p + 1.0f, 1e-3);
    }
    const GlyphEntry& e = entry(i);
    // data carries the glyph kind, location and last bands, and bands carries the band scale and
    // offset, all copied unchanged from the entry.
    EXPECT_EQ(two[i].data, (std::array<std::uint32_t, 4>{KIND_GLYPH, e.location, e.last_band[0], e.last_band[1]}));
    EXPECT_EQ(two[i].bands, (std::array<float, 4>{e.band_scale[0], e.band_scale[1], e.band_offset[0], e.band_offset[1]}));
  }
  // At 14 px the second glyph starts more than 5 px to the right of the first.
  EXPECT_GT(one[1].rect[0], one[0].rect[0] + 5.0f);  // the second glyph is placed after the first's advance
}

TEST_F(TextAtScale, XIsNotSnappedAndTheBaselineRoundsHalvesAwayFromZero) {
  const std::vector<OverlayInstance> at = draw(2.0f, 10.0f, 10.0f);
  const std::vector<OverlayInstance> quarter = draw(2.0f, 10.25f, 10.0f);
  // A quarter of a logical pixel at scale 2 moves x by exactly half a physical pixel, with no
  // rounding.
  for (std::size_t i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(quarter[i].rect[0] - at[i].rect[0], 0.5f) << i;
  const float b = overlay.layout(handle).glyphs[0].baseline;
  // Baselines at logical 15.25, -0.25, 15.75 and 15.2: physical 30.5, -0.5, 31.5 and 30.4.
  for (const auto& [target, pixel] : {std::pair{15.25f, 31.0f}, {-0.25f, -1.0f}, {15.75f, 32.0f}, {15.2f, 30.0f}}) {
    // A y that puts the baseline exactly there in float arithmetic.
    float y = target - b;
    // nextafter moves y one float step at a time, at most 8 times, until b + y equals the target
    // exactly.
    for (int step = 0; step < 8 && b + y != target; ++step) y = std::nextafter(y, b + y < target ? 1e9f : -1e9f);
    ASSERT_EQ(b + y, target);
    const std::vector<OverlayInstance> placed = draw(2.0f, 0.0f, y);
    // At 28 pixels per em the baseline rounds halves away from zero: 30.5 gives 31, -0.5 gives -1,
    // 31.5 gives 32 and 30.4 gives 30.
    for (std::size_t i = 0; i < 2; ++i) EXPECT_NEAR(baseline(placed[i], i, 28.0f), pixel, 1e-3) << target;
  }
}

}  // namespace
}  // namespace tessarin
