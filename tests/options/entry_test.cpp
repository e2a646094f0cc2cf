/*
 * Checks the shipped application setup. wants_label_tool selects the label tool only for an exact
 * argument. window_title gives a fixed UTF-8 title. make_app_config builds the configuration and
 * chrome from two embedded assets. read_run_options changes only latency and present mode in that
 * configuration, and require_asset ends the process with code 1 for a missing asset. Every
 * configuration test goes through shipped_config, so all of them see the same embedded assets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets.hpp"
#include "entry.hpp"
#include "options.hpp"

using namespace tessarin;

namespace {

// Both assets are looked up by name; a missing one ends the test process through require_asset
// instead of failing an assertion.
tessarin::AppConfig shipped_config() {
  return portfolio::make_app_config(portfolio::require_asset("fonts/Inter.ttf"), portfolio::require_asset("vorlaxo.svg"));
}

}  // namespace

TEST(Entry, LabelToolOnlyForTheExactArgument) {
  struct Case {
    std::vector<const char*> args;
    bool want;
  };
  // An argument equal to --labels counts wherever it sits, position 0 included. Values like
  // --labels=1, other letter case, a single dash and an empty list do not.
  const Case cases[] = {
      {{"portfolio"}, false},
      {{"portfolio", "--labels"}, true},
      {{"portfolio", "--bench", "10", "--labels"}, true},
      {{"portfolio", "--json", "--labels"}, true},
      {{"--labels"}, true},
      {{"portfolio", "--labels=1"}, false},
      {{"portfolio", "--labelsx"}, false},
      {{"portfolio", "--LABELS"}, false},
      {{"portfolio", "-labels"}, false},
      {{}, false},
  };
  // The argument count is printed on failure because the cases carry no other label.
  for (const Case& c : cases) EXPECT_EQ(portfolio::wants_label_tool(c.args), c.want) << c.args.size();
}

TEST(Entry, TitleIs38BytesWithAnEmDash) {
  const std::string title = portfolio::window_title();
  // 38 counts bytes, not characters: the em dash takes three UTF-8 bytes.
  EXPECT_EQ(title.size(), 38u);
  EXPECT_EQ(title, "Mira Vorlaxo \xE2\x80\x94 Motion & Web Designer");
}

TEST(Entry, ConfigurationValues) {
  const AppConfig c = shipped_config();
  EXPECT_EQ(c.title, portfolio::window_title());
  EXPECT_FALSE(c.app_id);
  EXPECT_FALSE(c.fluid_root);
  EXPECT_EQ(c.render_scale_cap, 2.0f);
  EXPECT_EQ(c.analysis_fft_size, 2048u);
  EXPECT_EQ(c.analysis_db_ceiling, -30.0f);
  EXPECT_EQ(c.analysis_db_floor, -100.0f);
  EXPECT_EQ(c.analysis_smoothing, 0.8f);
  EXPECT_EQ(c.veil_colour.a, 1.0f);
  EXPECT_EQ(c.veil_colour.r + c.veil_colour.g + c.veil_colour.b, 0.0f);
  EXPECT_TRUE(c.optional_features.empty() && c.required_features.empty());
  EXPECT_EQ(c.window_size, (std::array<float, 2>{1440, 900}));
  ASSERT_TRUE(c.intro_veil);
  EXPECT_EQ(c.intro_veil->duration, 1.2f);
  EXPECT_EQ(c.intro_veil->reduced_motion_duration, 0.3f);
  EXPECT_FALSE(c.min_window_size);
  EXPECT_EQ(c.frame_latency, 2u);
  EXPECT_TRUE(c.gesture_gated_audio && c.linear_output && c.pause_audio_when_hidden && c.app_signals_ready);
  EXPECT_FALSE(c.unchecked_shaders);
  EXPECT_EQ(c.present_mode, present_fifo);
}

TEST(Entry, ChromeValues) {
  const AppConfig c = shipped_config();
  ASSERT_TRUE(c.chrome);
  const ChromeConfig& ch = *c.chrome;
  ASSERT_EQ(ch.items.size(), 1u);
  EXPECT_EQ(ch.items[0].label, "studio@vorlaxo.example");
  EXPECT_EQ(ch.items[0].address, "mailto:studio@vorlaxo.example");
  ASSERT_TRUE(ch.logo);
  EXPECT_EQ(ch.logo->link, "https://vorlaxo.example/");
  EXPECT_TRUE(ch.logo->link.ends_with('/'));
  // Equal data pointers show the chrome refers to the embedded asset bytes themselves, not a copy.
  EXPECT_EQ(ch.logo->svg.data(), tessarin::find_asset("vorlaxo.svg")->data());
  EXPECT_EQ(ch.font.data(), tessarin::find_asset("fonts/Inter.ttf")->data());
  EXPECT_EQ(ch.font.size(), tessarin::find_asset("fonts/Inter.ttf")->size());
  EXPECT_FALSE(ch.intro.started);
  EXPECT_EQ(ch.intro.delay, 0.6f);
  EXPECT_EQ(ch.intro.duration, 1.2f);
  EXPECT_EQ(ch.intro.starting_opacity, 0.01f);
  EXPECT_EQ(ch.intro.curve.x1, 0.25f);
  EXPECT_EQ(ch.intro.curve.y1, 0.1f);
  EXPECT_EQ(ch.font_weight, 400.0f);
  EXPECT_EQ(ch.hover_style.kind, HoverStyle::Kind::Underline);
  EXPECT_EQ(ch.hover_style.duration, 0.6f);
  EXPECT_EQ(ch.hover_style.reduced_motion_duration, 0.01f);
  EXPECT_FALSE(ch.bar_release);
  EXPECT_EQ(ch.colour.r, 242.0f / 255.0f);
  EXPECT_EQ(ch.colour.a, 1.0f);
  EXPECT_EQ(ch.letter_spacing, -0.2f);
  EXPECT_EQ(ch.item_line_height, 22.0f);
  EXPECT_EQ(ch.bottom_line_height, 20.0f);
  EXPECT_EQ(ch.bottom_text_widths, (std::array<float, 2>{400, 325}));
  EXPECT_EQ(ch.focus_ring_offset, 6.0f);
  EXPECT_EQ(ch.switch_margin, 7.0f);
  EXPECT_EQ(ch.reduced_motion_intro_duration, 0.3f);
  EXPECT_EQ(ch.blend, Blend::Normal);
  EXPECT_EQ(ch.sound_switch, SoundSwitch::EasedWave);
}

TEST(Entry, OptionsOverrideOnlyLatencyAndPresentMode) {
  AppConfig config = shipped_config();
  // --latency 0 is raised to a frame latency of 1, and --present matches without regard to case.
  // --fps leaves the config untouched.
  const std::vector<std::string> args = {"portfolio", "--latency", "0", "--present", "MAILBOX", "--fps", "30"};
  // The environment lookup finds no variables, so only the arguments matter here.
  read_run_options(config, args, [](std::string_view) { return std::nullopt; });
  EXPECT_EQ(config.frame_latency, 1u);
  EXPECT_EQ(config.present_mode, present_mailbox);
  EXPECT_EQ(config.title, portfolio::window_title());
}

TEST(EntryDeathTest, MissingAssetStops) {
  // The expected message is a regular expression, so its question mark is escaped.
  EXPECT_EXIT(portfolio::require_asset("fonts/Missing.ttf"), testing::ExitedWithCode(1),
              "the asset fonts/Missing.ttf isn't embedded: is it in assets/\\?");
}
