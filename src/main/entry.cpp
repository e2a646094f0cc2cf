/*
 * Implements the entry's helpers: an exact scan of the arguments for "--labels", a lookup that
 * ends the process when an embedded asset is absent, and the assembly of the application
 * configuration. The configuration comes from compiled-in values plus the font and logo bytes
 * found by require_asset. main calls require_asset for both assets before make_app_config, so a
 * missing asset stops the run before any configuration is built.
 */
#include "entry.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "assets.hpp"

namespace portfolio {

// Null entries are skipped and argv[0] is checked like the rest. The match is exact, so
// "--labels=1" does not count.
bool wants_label_tool(std::span<const char* const> args) {
  for (const char* arg : args) {
    if (arg != nullptr && std::string_view(arg) == "--labels") return true;
  }
  return false;
}

std::span<const std::uint8_t> require_asset(std::string_view name) {
  if (const auto bytes = tessarin::find_asset(name)) return *bytes;
  // %.*s with the length cast to int prints only the view's bytes, since a string_view need not
  // end in a null.
  std::fprintf(stderr, "the asset %.*s isn't embedded: is it in assets/?\n", static_cast<int>(name.size()),
               name.data());
  // exit does not return, so every return from this function carries found bytes.
  std::exit(1);
}

std::string window_title() {
  // The em dash is three bytes in UTF-8; the whole title is 38 bytes.
  return std::string(maker_name) + " \u2014 " + std::string(maker_role);
}

tessarin::AppConfig make_app_config(std::span<const std::uint8_t> font, std::span<const std::uint8_t> logo) {
  using namespace tessarin;
  // 242 / 255 ≈ 0.949, the chrome's light grey, used for red, green and blue alike.
  const float grey = 242.0f / 255.0f;
  // One chrome link: its label is the e-mail address and its target is that same address behind
  // "mailto:".
  std::vector<ChromeLink> links = {{.label = std::string(maker_email), .address = "mailto:" + std::string(maker_email)}};
  // Designated initialisers must follow the declaration order of AppConfig and ChromeConfig; any
  // member left out takes its default.
  return AppConfig{
      .chrome = ChromeConfig{
          .intro = {.started = std::nullopt,
                    .curve = {0.25f, 0.1f, 0.25f, 1.0f},
                    .delay = 0.6f,
                    .duration = 1.2f,
                    .starting_opacity = 0.01f},
          .items = std::move(links),
          .logo = ChromeLogo{.link = std::string(site_address), .svg = logo},
          .logo_colour = {1.0f, 1.0f, 1.0f, 1.0f},
          .logo_opacity = 1.0f,
          .font_weight = 400.0f,
          .hover_style = {.kind = HoverStyle::Kind::Underline, .duration = 0.6f, .reduced_motion_duration = 0.01f},
          .bar_release = std::nullopt,
          .font = font,
          .bottom_text_widths = {400.0f, 325.0f},
          .colour = {grey, grey, grey, 1.0f},
          .switch_offset = {0.0f, 0.0f},
          .item_line_height = 22.0f,
          .bottom_line_height = 20.0f,
          .focus_ring_offset = 6.0f,
          .letter_spacing = -0.2f,
          .reduced_motion_intro_duration = 0.3f,
          .switch_margin = 7.0f,
          .blend = Blend::Normal,
          .sound_switch = SoundSwitch::EasedWave,
      },
      .title = window_title(),
      .app_id = std::nullopt,
      .fluid_root = std::nullopt,
      .render_scale_cap = 2.0f,
      .analysis_fft_size = 2048,
      .analysis_db_ceiling = -30.0f,
      .analysis_db_floor = -100.0f,
      .analysis_smoothing = 0.8f,
      .veil_colour = {0.0f, 0.0f, 0.0f, 1.0f},
      .optional_features = {},
      .required_features = {},
      .window_size = {1440.0f, 900.0f},
      .intro_veil = IntroVeilConfig{.duration = 1.2f, .reduced_motion_duration = 0.3f},
      .min_window_size = std::nullopt,
      .frame_latency = 2,
      .gesture_gated_audio = true,
      .linear_output = true,
      .pause_audio_when_hidden = true,
      .unchecked_shaders = false,
      .app_signals_ready = true,
      .present_mode = present_fifo,
  };
}

}  // namespace portfolio
