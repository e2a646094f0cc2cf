#include <string>
#include <vector>

#include "overlay_fixture.hpp"

namespace tessarin {
namespace {

using testing_overlay::Frame;

std::vector<std::string> g_opened;
void fake_open(std::string_view address) { g_opened.emplace_back(address); }

class Chrome : public testing::Test {
 protected:
  Chrome() : overlay(testing_overlay::shared_context()) {
    overlay.opener = fake_open;
    g_opened.clear();
  }
  void frame(float width, float height, const Frame& f = Frame(), float scale = 1.0f) {
    overlay.begin_frame(t, 1.0f / 60.0f, testing_overlay::metrics(width, height, scale), reduced, f.input);
    overlay.draw_chrome(testing_overlay::shared_context());
    t += 1.0 / 60.0;
  }
  const HitRegion* region(std::uint32_t id) const {
    for (const HitRegion& r : overlay.current_regions()) {
      if (r.id == id) return &r;
    }
    return nullptr;
  }
  Overlay overlay;
  double t = 0.0;
  bool reduced = false;
};

TEST_F(Chrome, MarginsAndItemSizesByWidth) {
  ChromeConfig config = testing_overlay::chrome_config();
  config.items = {{.label = "A", .address = "https://a.test/"}, {.label = "B", .address = "https://b.test/"}};
  overlay.load_chrome(config);
  EXPECT_EQ(overlay.keyboard_focus, 1);
  struct Case {
    float width;
    float m;
    int run;  // 0: size 14, 1: size 13
  };
  for (const Case c : {Case{640, 16, 1}, Case{641, 24, 0}}) {
    frame(c.width, 400);
    const HitRegion* logo = region(link_id("https://vorlaxo.example/"));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->rect.x, c.m);
    EXPECT_EQ(logo->rect.y, c.m);
    EXPECT_EQ(logo->rect.width, 114.0f);
    const HitRegion* a = region(link_id("https://a.test/"));
    const HitRegion* b = region(link_id("https://b.test/"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const TextLayout& b_layout = overlay.layout(overlay.chrome->items[1][c.run]);
    const float b_left = c.width - c.m - b_layout.width;
    EXPECT_NEAR(b->rect.x, b_left, 1e-3);
    EXPECT_NEAR(b->rect.x + b->rect.width, c.width - c.m, 0.5f);  // the box ends at the glyph's advance
    const TextLayout& a_layout = overlay.layout(overlay.chrome->items[0][c.run]);
    EXPECT_NEAR(a->rect.x, b_left - 16.0f - a_layout.width, 1e-3);
    EXPECT_EQ(b_layout.size, c.run == 0 ? 14.0f : 13.0f);
  }
}

TEST_F(Chrome, IntroOpacityOverTime) {
  ChromeIntro intro = testing_overlay::chrome_config().intro;
  EXPECT_FLOAT_EQ(chrome_intro_opacity(intro, 5.0), 0.01f);  // not started
  intro.started = 0.0;
  EXPECT_FLOAT_EQ(chrome_intro_opacity(intro, 0.6), 0.01f);
  EXPECT_GT(chrome_intro_opacity(intro, 1.0), 0.01f);
  EXPECT_FLOAT_EQ(chrome_intro_opacity(intro, 1.8), 1.0f);
  overlay.load_chrome(testing_overlay::chrome_config());
  overlay.start_chrome_intro(2.0, true);
  overlay.start_chrome_intro(9.0, false);  // starts once
  EXPECT_EQ(overlay.chrome->intro.started, 2.0);
  EXPECT_FLOAT_EQ(overlay.chrome->intro.duration, 0.3f);
  EXPECT_FLOAT_EQ(chrome_intro_opacity(overlay.chrome->intro, 2.9), 1.0f);
}

TEST_F(Chrome, DrawsOncePerFrameAndRestoresOpacityAndBlend) {
  overlay.load_chrome(testing_overlay::chrome_config());
  frame(800, 500);
  const std::size_t drawn = overlay.instances().size();
  EXPECT_GT(drawn, 10u);  // logo, glyphs, bars
  overlay.opacity = 0.5f;
  overlay.draw_chrome(testing_overlay::shared_context());
  EXPECT_EQ(overlay.instances().size(), drawn);
  EXPECT_EQ(overlay.opacity, 0.5f);
  EXPECT_EQ(overlay.blend, Blend::Normal);
  EXPECT_TRUE(overlay.has_state(kSoundSwitchId));
  const HitRegion* sound = region(kSoundSwitchId);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->rect.x, 800 - 24 - 14 - 7);
  EXPECT_EQ(sound->rect.width, 28.0f);
}

TEST_F(Chrome, LogoRasterisedOnlyWhenItsPixelSizeChanges) {
  overlay.load_chrome(testing_overlay::chrome_config());
  frame(800, 500);
  const Picture& logo = overlay.pictures()[*overlay.chrome->logo];
  EXPECT_EQ(logo.rasterisations, 1u);
  frame(900, 600);  // same scale: same pixel size
  EXPECT_EQ(logo.rasterisations, 1u);
  frame(900, 600, Frame(), 2.0f);
  EXPECT_EQ(logo.rasterisations, 2u);
  EXPECT_GE(logo.raster_size[0], 200u);
}

TEST_F(Chrome, ClickOnTheLogoOpensTheSite) {
  overlay.load_chrome(testing_overlay::chrome_config());
  frame(800, 500);
  frame(800, 500, Frame().down(30, 30).up(30, 30));
  EXPECT_FALSE(overlay.clicked.has_value());
  EXPECT_EQ(g_opened, (std::vector<std::string>{"https://vorlaxo.example/"}));
  // Tab goes to the logo first, then the item link; Enter opens the item.
  frame(800, 500, Frame().key("Tab"));
  EXPECT_EQ(overlay.focused, link_id("https://vorlaxo.example/"));
  frame(800, 500, Frame().key("Tab"));
  EXPECT_EQ(overlay.focused, link_id("mailto:studio@vorlaxo.example"));
  frame(800, 500, Frame().key("Enter"));
  EXPECT_EQ(g_opened.back(), "mailto:studio@vorlaxo.example");
}

TEST_F(Chrome, SoundBarsTable) {
  overlay.load_chrome(testing_overlay::chrome_config());
  ChromeState& c = *overlay.chrome;
  auto bar_heights = [&] {
    // Levels as drawn (the boxes themselves snap to whole pixels).
    std::vector<float> h;
    for (const ChromeBar& bar : c.bars) h.push_back(12.0f * bar.level);
    return h;
  };
  frame(800, 500);
  for (float h : bar_heights()) EXPECT_FLOAT_EQ(h, 12.0f * 0.2f);
  // Sound on under reduced motion: 0.7.
  c.sound_on = 1;
  c.bar_change_time = t;
  reduced = true;
  frame(800, 500);
  for (float h : bar_heights()) EXPECT_NEAR(h, 12.0f * 0.7f, 1e-4);
  // Off with the tween release: from the current level to 0.2 in 0.4 s.
  reduced = false;
  c.sound_on = 0;
  for (ChromeBar& bar : c.bars) {
    bar.tween = Tween::at_rest(kEase, 0.4f, bar.level);
    bar.tween.retarget(0.2f, t);
  }
  frame(800, 500);
  for (float h : bar_heights()) EXPECT_GT(h, 12.0f * 0.2f + 0.1f);
  t += 0.45;
  frame(800, 500);
  for (float h : bar_heights()) EXPECT_NEAR(h, 12.0f * 0.2f, 1e-4);
}

TEST(ChromeDeath, BrokenFontAndSvgStopWithTheirMessages) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ChromeConfig config = testing_overlay::chrome_config();
  const std::uint8_t junk[] = {0x1F, 0x8B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  config.font = junk;
  EXPECT_DEATH(
      {
        Overlay overlay(testing_overlay::shared_context());
        overlay.load_chrome(config);
      },
      "the font doesn't parse: ");
  config = testing_overlay::chrome_config();
  config.logo->svg = junk;
  EXPECT_DEATH(
      {
        Overlay overlay(testing_overlay::shared_context());
        overlay.load_chrome(config);
      },
      "the SVG doesn't parse");
  const std::string not_svg = "<html>no svg here</html>";
  config.logo->svg = std::span(reinterpret_cast<const std::uint8_t*>(not_svg.data()), not_svg.size());
  EXPECT_DEATH(
      {
        Overlay overlay(testing_overlay::shared_context());
        overlay.load_chrome(config);
      },
      "the SVG doesn't parse");
}

}  // namespace
}  // namespace tessarin
