/*
 * Copies the application's configuration and the parsed run options into one RuntimeSettings
 * value. It then starts either the windowed run or the offscreen run, depending on the mode those
 * options chose.
 */
#include "run.hpp"

#include "headless.hpp"
#include "runner.hpp"

namespace tessarin {
namespace {

gpu::Features features_of(const FeatureSet& set) {
  // Only the low 32 bits of the first feature word reach the GPU feature flags; the second
  // argument is passed as 0.
  return gpu::Features(static_cast<std::uint32_t>(set.words[0] & 0xFFFFFFFFu), 0);
}

}  // namespace

RuntimeSettings runtime_settings(const AppConfig& config, const RunOptions& options, bool press) {
  RuntimeSettings s;
  s.title = config.title;
  s.window_size = config.window_size;
  s.minimum_window_size = config.min_window_size;
  // No device limits are requested here.
  s.gpu = GpuConfig{
      .device_limits = std::nullopt,
      .optional_features = features_of(config.optional_features),
      .required_features = features_of(config.required_features),
      .linear_output = config.linear_output,
      .unchecked_shaders = static_cast<std::uint8_t>(config.unchecked_shaders ? 1 : 0),
  };
  if (config.fluid_root) {
    s.fluid_root = FluidRoot{.breakpoint = config.fluid_root->breakpoint,
                             .divisor_above = config.fluid_root->divisor_above,
                             .divisor_at_or_below = config.fluid_root->divisor_at_or_below};
  }
  s.render_scale_cap = config.render_scale_cap;
  s.analysis_fft_size = config.analysis_fft_size;
  s.analysis_db_ceiling = config.analysis_db_ceiling;
  s.analysis_db_floor = config.analysis_db_floor;
  s.analysis_smoothing = config.analysis_smoothing;
  s.veil_colour = {config.veil_colour.r, config.veil_colour.g, config.veil_colour.b, config.veil_colour.a};
  if (config.intro_veil) {
    s.intro_veil = VeilTimes{.duration = config.intro_veil->duration,
                             .reduced_motion_duration = config.intro_veil->reduced_motion_duration};
  } else {
    // Without an intro veil in the configuration, any intro veil in the freshly made settings is
    // cleared, so the runtime sees none.
    s.intro_veil.reset();
  }
  s.frame_latency = config.frame_latency;
  s.gesture_gated_audio = config.gesture_gated_audio ? 1 : 0;
  s.pause_audio_when_hidden = config.pause_audio_when_hidden ? 1 : 0;
  s.app_signals_ready = config.app_signals_ready ? 1 : 0;
  s.present_mode = config.present_mode;

  // The mode variant picks the run kind. A bench run keeps its frame count and a capture run keeps
  // its path and time; anything else is a window run.
  if (const auto* bench = std::get_if<BenchMode>(&options.mode)) {
    s.mode = RunKind::Bench;
    s.bench_frames = bench->frames;
  } else if (const auto* capture = std::get_if<CaptureMode>(&options.mode)) {
    s.mode = RunKind::Capture;
    s.capture_path = capture->path;
    s.capture_at = capture->at;
  } else {
    s.mode = RunKind::Window;
  }
  s.compare = options.compare;
  s.json = options.json;
  s.fps = options.fps;
  s.tolerance = options.tolerance;
  s.move = options.move;
  s.pointer = options.pointer;
  s.size = options.size;
  s.scale = options.scale;
  s.warmup = options.warmup;
  s.fullscreen = options.fullscreen ? 1 : 0;
  s.orbit = options.orbit ? 1 : 0;
  s.reduced_motion = options.reduced_motion ? 1 : 0;
  s.stats = options.stats ? 1 : 0;
  s.press = press ? 1 : 0;
  // The settings keep pointers to config and options, so both must outlive the returned value.
  s.app_config = &config;
  s.run_options = &options;
  return s;
}

void run(AppConfig& config, const AppFactory& factory) {
  const RunOptions options = read_process_run_options(config);
  // The --press flag is read from the command line apart from the other options.
  const RuntimeSettings settings = runtime_settings(config, options, arg_flag("--press"));
  if (settings.mode == RunKind::Window) {
    run_windowed(settings, factory);
  } else {
    run_offscreen(settings, factory);
  }
}

}  // namespace tessarin
