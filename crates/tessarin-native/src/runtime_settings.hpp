// What the runtime reads from the application's configuration and the run's options, gathered
// once by `run` so that the runner, the offscreen run and the engine depend on one plain record.
// The application's own records (AppConfig, RunOptions) travel beside it for App::new.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "gpu/gpu_context.hpp"

namespace tessarin {

struct AppConfig;
struct RunOptions;

// Root size = (logical width / divisor) * 10, the divisor chosen by the breakpoint.
struct FluidRoot {
  float breakpoint = 0.0f;
  float divisor_above = 1.0f;
  float divisor_at_or_below = 1.0f;
};

struct VeilTimes {
  float duration = 1.2f;
  float reduced_motion_duration = 0.3f;
};

enum class RunKind : std::uint8_t { Window, Bench, Capture };

struct RuntimeSettings {
  // From the application's configuration.
  std::string title;
  std::array<float, 2> window_size{1440.0f, 900.0f};
  std::optional<std::array<float, 2>> minimum_window_size;
  GpuConfig gpu;
  std::optional<FluidRoot> fluid_root;
  std::optional<float> render_scale_cap = 2.0f;
  std::uint64_t analysis_fft_size = 2048;
  float analysis_db_ceiling = -30.0f;
  float analysis_db_floor = -100.0f;
  float analysis_smoothing = 0.8f;
  std::array<float, 4> veil_colour{0.0f, 0.0f, 0.0f, 1.0f};
  std::optional<VeilTimes> intro_veil = VeilTimes{};
  std::uint32_t frame_latency = 2;
  std::uint8_t gesture_gated_audio = 1;
  std::uint8_t pause_audio_when_hidden = 1;
  std::uint8_t app_signals_ready = 1;
  std::uint8_t present_mode = 0;  // 0 Fifo, 1 Immediate, 2 Mailbox

  // From the run's options.
  RunKind mode = RunKind::Window;
  std::uint32_t bench_frames = 600;
  std::string capture_path;
  double capture_at = 2.0;
  std::optional<std::string> compare;
  std::optional<std::string> json;
  double fps = 60.0;
  double tolerance = 2.0;
  std::optional<std::array<float, 4>> move;
  std::optional<std::array<float, 2>> pointer;
  std::array<float, 2> size{1440.0f, 900.0f};
  float scale = 2.0f;
  std::uint32_t warmup = 60;
  std::uint8_t fullscreen = 0;
  std::uint8_t orbit = 0;
  std::uint8_t reduced_motion = 0;
  std::uint8_t stats = 0;
  std::uint8_t press = 0;  // "--press" anywhere on the command line

  // The application's records, for App::new; owned by `run`, they outlive every engine.
  const AppConfig* app_config = nullptr;
  const RunOptions* run_options = nullptr;
};

}  // namespace tessarin
