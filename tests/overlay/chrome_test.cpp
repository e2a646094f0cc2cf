#include <cmath>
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
  void frame(float width, float height, const Frame& f = Frame(), float scale = 1.0f, float dt = 1.0f / 60.0f) {
    overlay.begin_frame(t, dt, testing_overlay::metrics(width, height, scale), reduced, f.input);
    overlay.draw_chrome(testing_overlay::shared_context());
    t += 1.0 / 60.0;
  }
  // The four bars' levels after one 800 x 500 frame at time `at`.
  std::array<float, 4> levels_at(double at, float dt = 1.0f / 60.0f) {
    t = at;
    frame(800, 500, Frame(), 1.0f, dt);
    std::array<float, 4> out{};
    for (int i = 0; i < 4; ++i) out[i] = overlay.chrome->bars[i].level;
    return out;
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
  overlay.start_chrome_intro(-10.0, false);  // fully faded in
  overlay.begin_frame(t, 1.0f / 60.0f, testing_overlay::metrics(800, 500), reduced, Frame().input);
  // The app's own settings before the chrome draws: the chrome uses its own and puts these back.
  overlay.opacity = 0.5f;
  overlay.blend = Blend::Exclusion;
  overlay.draw_chrome(testing_overlay::shared_context());
  EXPECT_EQ(overlay.opacity, 0.5f);
  EXPECT_EQ(overlay.blend, Blend::Exclusion);
  const std::size_t drawn = overlay.instances().size();
  EXPECT_GT(drawn, 10u);  // logo, glyphs, bars
  for (const DrawCommand& command : overlay.commands()) EXPECT_EQ(command.blend, Blend::Normal);
  for (const OverlayInstance& instance : overlay.instances()) EXPECT_FLOAT_EQ(instance.color[3], 1.0f);
  overlay.opacity = 1.0f;
  overlay.blend = Blend::Normal;
  overlay.draw_chrome(testing_overlay::shared_context());  // a second call in the frame: nothing
  EXPECT_EQ(overlay.instances().size(), drawn);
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

TEST_F(Chrome, LogoIsFittedAndCentredInItsBox) {
  ChromeConfig config = testing_overlay::chrome_config();
  config.logo_colour = Color{1.0f, 0.5f, 0.25f, 0.5f};
  config.logo_opacity = 0.5f;
  overlay.load_chrome(config);
  overlay.start_chrome_intro(-10.0, false);
  frame(800, 500);
  const OverlayInstance& logo = overlay.instances()[0];
  ASSERT_EQ(logo.data[0], KIND_TINTED_IMAGE);
  // Centred in the 114 x 22 box at (24, 24), touching it on one axis.
  EXPECT_NEAR(logo.rect[0] + logo.rect[2] / 2, 24 + 57, 0.5f);
  EXPECT_NEAR(logo.rect[1] + logo.rect[3] / 2, 24 + 11, 0.5f);
  EXPECT_TRUE(std::abs(logo.rect[2] - 114) <= 1 || std::abs(logo.rect[3] - 22) <= 1);
  EXPECT_LE(logo.rect[2], 115);
  EXPECT_LE(logo.rect[3], 23);
  EXPECT_EQ(logo.uv, (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(logo.color[0], 1.0f);
  EXPECT_EQ(logo.color[1], 0.5f);
  EXPECT_EQ(logo.color[2], 0.25f);
  EXPECT_FLOAT_EQ(logo.color[3], 0.5f * 0.5f);  // colour alpha x logo opacity at full intro
  ASSERT_EQ(overlay.commands()[0].picture_present, 1u);
  EXPECT_EQ(overlay.commands()[0].picture_index, *overlay.chrome->logo);
}

TEST_F(Chrome, BarsStandAtTheirLevelAboveTheSwitchBottom) {
  overlay.load_chrome(testing_overlay::chrome_config());
  overlay.chrome->sound_on = 1;
  reduced = true;  // every bar at 0.7: 8.4 of 12 pixels
  frame(800, 500);
  const std::span<const OverlayInstance> all = overlay.instances();
  ASSERT_GE(all.size(), 4u);
  // The switch box is 14 x 12 at (800 - 24 - 14, 500 - 24 - 12); bars 2 wide, 4 apart.
  for (int i = 0; i < 4; ++i) {
    const OverlayInstance& bar = all[all.size() - 4 + i];
    EXPECT_EQ(bar.rect, (std::array<float, 4>{762.0f + 4 * i, 468, 2, 8})) << i;
    EXPECT_EQ(bar.data[0], KIND_RECT);
  }
}

TEST_F(Chrome, CosineWaveBarsByPhaseAndPeriod) {
  ChromeConfig config = testing_overlay::chrome_config();
  config.sound_switch = SoundSwitch::CosineWave;
  overlay.load_chrome(config);
  overlay.chrome->sound_on = 1;
  overlay.chrome->bar_change_time = 100.0;  // not used by this style
  // At 0.45 s the phases (0, -0.45, -0.2, -0.7) put the bars at half way up, the top, and
  // 13/18 of the way (cos 130 degrees = -0.6428) both.
  const float mid = 0.2f + 0.8f * (0.5f + 0.5f * 0.6427876f);
  const std::array<float, 4> at = {0.6f, 1.0f, mid, mid};
  // Half a period after 0.45 s: the first bar falls back through the middle, the second is at
  // the bottom.
  const auto later = levels_at(1.35);
  EXPECT_NEAR(later[0], 0.6f, 1e-4);
  EXPECT_NEAR(later[1], 0.2f, 1e-4);
  for (double base : {0.0, 1.8, 3.6}) {  // the wave repeats every 1.8 s
    const auto levels = levels_at(base + 0.45);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(levels[i], at[i], 1e-4) << base << " bar " << i;
  }
  // Sound off: each bar decays towards 0.2 at 8 per second: 1 - e^-1 of the way in 1/8 s.
  overlay.chrome->sound_on = 0;
  const auto decayed = levels_at(0.5, 0.125f);
  EXPECT_NEAR(decayed[1], 1.0f - 0.8f * 0.6321206f, 1e-4);
  EXPECT_NEAR(decayed[0], 0.6f - 0.4f * 0.6321206f, 1e-4);
}

TEST_F(Chrome, DecayRateFromTheConfiguredRelease) {
  ChromeConfig config = testing_overlay::chrome_config();
  config.sound_switch = SoundSwitch::EasedWave;
  config.bar_release = BarRelease{.kind = BarRelease::Kind::Decay, .value = 4.0f};
  overlay.load_chrome(config);
  for (ChromeBar& bar : overlay.chrome->bars) bar.level = 1.0f;
  const auto levels = levels_at(0.5, 0.125f);
  for (float level : levels) EXPECT_NEAR(level, 1.0f - 0.8f * 0.3934693f, 1e-4);  // 1 - e^-0.5
}

TEST_F(Chrome, EasedWaveBarsStartAtTheChangeTime) {
  overlay.load_chrome(testing_overlay::chrome_config());  // eased wave by default
  overlay.chrome->sound_on = 1;
  overlay.chrome->bar_change_time = 10.0;
  // Before the change time every bar rests at the bottom.
  for (float level : levels_at(9.0)) EXPECT_NEAR(level, 0.2f, 1e-5);
  // 0.45 s after it: the first bar half way (the curve is symmetric), the second at the top.
  auto levels = levels_at(10.45);
  EXPECT_NEAR(levels[0], 0.6f, 1e-4);
  EXPECT_NEAR(levels[1], 1.0f, 1e-4);
  // At the change time the third and fourth bars are 2/9 and 7/9 of a rise along: by the
  // curve's symmetry their levels add up to 0.2 + 1.0.
  levels = levels_at(10.0);
  EXPECT_NEAR(levels[0], 0.2f, 1e-4);
  EXPECT_NEAR(levels[1], 0.6f, 1e-4);
  EXPECT_LT(levels[2], 0.6f);
  EXPECT_NEAR(levels[2] + levels[3], 1.2f, 1e-4);
  // A rise takes 0.9 s and the fall mirrors it: 1.35 s on, the first bar is falling through the
  // middle and the second is back at the bottom.
  levels = levels_at(11.35);
  EXPECT_NEAR(levels[0], 0.6f, 1e-4);
  EXPECT_NEAR(levels[1], 0.2f, 1e-4);
  const float falling = levels_at(11.0)[0];  // the first bar past its top at 10.9 s
  EXPECT_LT(falling, 1.0f);
  EXPECT_GT(falling, levels_at(11.1)[0]);
  EXPECT_GT(levels_at(11.1)[0], 0.6f);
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
