// The application's compiled-in configuration, as the program entry fills it and hands it to the
// framework's `run`: window, chrome, analysis, intro, GPU and presentation settings. Plain data, no
// behaviour; nothing reads or writes a configuration file.
//
// Threading: built on the main thread's stack; `run` writes the frame latency and the present mode
// from the command line, then copies it into the runner and the engine; nobody changes it after.
// Errors: none here; the records only hold values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tween.hpp"

namespace tessarin {

// [SECTION] Shared vocabulary of the overlay (the easing curve is the tween module's)

// Straight-alpha RGBA colour, each channel 0..1.
struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
};

// How linked overlay text reacts to hover and focus.
struct HoverStyle {
  enum class Kind : std::uint32_t { Fade = 0, Underline = 1 };
  Kind kind = Kind::Underline;
  float duration = 0.6f;                  // seconds of a full highlight transition
  float target_opacity = 1.0f;            // Fade only: the opacity a highlighted link fades to
  float reduced_motion_duration = 0.01f;  // seconds, while reduced motion is on
};

// Blend mode of overlay draw commands.
enum class Blend : std::uint8_t { Difference = 0, Exclusion = 1, Normal = 2 };

// [SECTION] Chrome: the framework's frame over the application (logo, links, sound switch)

struct ChromeIntro {
  std::optional<double> started;  // start time in seconds; none until the app reports ready
  CubicBezier curve = {0.25f, 0.1f, 0.25f, 1.0f};
  float delay = 0.0f;     // seconds between the start and the fade
  float duration = 0.0f;  // seconds of the fade
  float starting_opacity = 1.0f;
};

// A text link at the top right.
struct ChromeLink {
  std::string label;
  std::string address;
};

struct ChromeLogo {
  std::string link;                   // the address a click on the logo opens
  std::span<const std::uint8_t> svg;  // borrowed from the embedded asset table
};

// Overrides how the sound bars settle when sound stops.
struct BarRelease {
  enum class Kind : std::uint32_t { Decay = 0, Tween = 1 };
  Kind kind = Kind::Decay;
  float value = 0.0f;  // decay rate per second, or tween duration in seconds
};

// Whether and how the sound switch is drawn.
enum class SoundSwitch : std::uint8_t { CosineWave = 0, EasedWave = 1, None = 2 };

// Every length is in logical pixels.
struct ChromeConfig {
  ChromeIntro intro;
  std::vector<ChromeLink> items;
  std::optional<ChromeLogo> logo;
  Color logo_colour = {1.0f, 1.0f, 1.0f, 1.0f};
  float logo_opacity = 1.0f;
  std::optional<float> font_weight;  // value of the font's "wght" axis; none keeps the default
  HoverStyle hover_style;
  std::optional<BarRelease> bar_release;
  std::span<const std::uint8_t> font;  // the chrome's font file, borrowed from the asset table
  std::array<float, 2> bottom_text_widths = {400.0f, 325.0f};  // wrap widths: wide, narrow window
  Color colour = {1.0f, 1.0f, 1.0f, 1.0f};  // text, bars and focus ring
  std::array<float, 2> switch_offset = {0.0f, 0.0f};
  float item_line_height = 22.0f;
  float bottom_line_height = 20.0f;
  float focus_ring_offset = 6.0f;
  float letter_spacing = 0.0f;
  float reduced_motion_intro_duration = 0.3f;  // seconds
  float switch_margin = 7.0f;  // of the switch's hit region around its bars
  Blend blend = Blend::Normal;
  SoundSwitch sound_switch = SoundSwitch::EasedWave;
};

// [SECTION] The application configuration

// Root font size above and at or below a breakpoint: width / divisor.
struct FluidRootRule {
  float breakpoint = 0.0f;
  float divisor_above = 1.0f;
  float divisor_at_or_below = 1.0f;
};

// The opaque cover over the first frames.
struct IntroVeilConfig {
  float duration = 1.2f;                 // seconds
  float reduced_motion_duration = 0.3f;  // seconds
};

// A set of GPU feature flags, one bit per feature.
struct FeatureSet {
  std::array<std::uint64_t, 2> words = {0, 0};
  bool empty() const { return words[0] == 0 && words[1] == 0; }
};

// Values of `AppConfig::present_mode`.
inline constexpr std::uint8_t present_fifo = 0;
inline constexpr std::uint8_t present_immediate = 1;
inline constexpr std::uint8_t present_mailbox = 2;

// The GPU device is requested with the adapter's own limits (no override record).
struct AppConfig {
  std::optional<ChromeConfig> chrome;
  std::string title;                  // UTF-8; window title and data-directory name
  std::optional<std::string> app_id;  // data-directory name when present
  std::optional<FluidRootRule> fluid_root;  // none: root size 16
  std::optional<float> render_scale_cap;
  std::uint64_t analysis_fft_size = 2048;
  float analysis_db_ceiling = -30.0f;
  float analysis_db_floor = -100.0f;
  float analysis_smoothing = 0.8f;
  Color veil_colour = {0.0f, 0.0f, 0.0f, 1.0f};
  FeatureSet optional_features;  // requested where the adapter offers them
  FeatureSet required_features;  // the adapter must offer all of them
  std::array<float, 2> window_size = {1440.0f, 900.0f};  // logical pixels
  std::optional<IntroVeilConfig> intro_veil;
  std::optional<std::array<float, 2>> min_window_size;
  std::uint32_t frame_latency = 2;  // "--latency" may replace it
  bool gesture_gated_audio = true;  // audio starts after the first user activation (windowed)
  bool linear_output = true;        // prefer an sRGB surface format
  bool pause_audio_when_hidden = true;
  bool unchecked_shaders = false;
  bool app_signals_ready = true;  // the app, not the framework, declares itself ready
  std::uint8_t present_mode = present_fifo;  // "--present" may replace it
};

}  // namespace tessarin
