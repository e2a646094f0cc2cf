// The command line and the environment: the process's argument list, the readers over it, the
// `RunOptions` that `run` keeps, the two `AppConfig` settings the command line may override and
// the data directory. There is no option parser with help or errors: a missing option or a value
// that does not parse takes its default.
//
// Threading: the process argument list is collected once and read-only afterwards; the readers are
// pure functions over an argument list; the data-directory cell is set once under a lock.
// Errors: none reported; every reader answers "absent" for what it cannot read.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_config.hpp"

namespace tessarin {

using Args = std::span<const std::string>;
// Looks up an environment variable: its bytes, or none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// [SECTION] The process's arguments and environment

// The process's arguments, the program's name first, collected once.
Args process_args();
// The process environment through getenv.
std::optional<std::string> process_env(std::string_view name);

// [SECTION] Readers (each scans the whole list on every call)

// True when any argument, the program's name included, is exactly `option`.
bool arg_flag(Args args, std::string_view option);
// The argument after the first one that is exactly `option` and has a follower.
std::optional<std::string_view> arg_value(Args args, std::string_view option);
std::optional<std::string> arg_text(Args args, std::string_view option);
// Decimal float: sign, digits, fraction, exponent, or inf / infinity / nan in any case; no spaces.
std::optional<double> arg_f64(Args args, std::string_view option);
// Decimal digits with an optional leading "+", at most 4,294,967,295.
std::optional<std::uint32_t> arg_u32(Args args, std::string_view option);
// Two 32-bit floats cut at the first `separator`, each half trimmed of white space.
std::optional<std::array<float, 2>> arg_pair(Args args, std::string_view option, char separator);
// The 32-bit floats of a ","-separated value, trimmed; pieces that do not parse are left out.
std::vector<float> arg_list(Args args, std::string_view option);

// The same readers over the process's arguments.
bool arg_flag(std::string_view option);
std::optional<std::string> arg_text(std::string_view option);
std::optional<double> arg_f64(std::string_view option);
std::optional<std::uint32_t> arg_u32(std::string_view option);

// The grammars the readers use.
std::optional<double> parse_f64(std::string_view text);
std::optional<float> parse_f32(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);

// [SECTION] Run options

struct WindowMode {};
struct BenchMode {
  std::uint32_t frames = 600;
};
struct CaptureMode {
  std::string path;
  double at = 2.0;  // seconds of simulated time
};
using RunMode = std::variant<WindowMode, BenchMode, CaptureMode>;

// What `run` read from the command line and the environment, once.
struct RunOptions {
  RunMode mode = WindowMode{};
  std::optional<std::string> compare;  // reference picture ("--compare")
  std::optional<std::string> json;     // bench report path ("--json")
  std::optional<std::string> present;  // the "--present" value, unchanged
  std::optional<std::uint32_t> latency;
  double fps = 60.0;        // simulated frames per second, finite and positive
  double tolerance = 2.0;   // comparison threshold
  std::optional<std::array<float, 4>> move;     // synthetic pointer path x0, y0, x1, y1
  std::optional<std::array<float, 2>> pointer;  // fixed synthetic pointer
  std::array<float, 2> size = {1440.0f, 900.0f};  // offscreen logical size, finite
  float scale = 2.0f;  // offscreen render scale, finite
  std::uint32_t warmup = 60;
  bool fullscreen = false;
  bool orbit = false;
  bool reduced_motion = false;
  bool stats = false;
};

// TESSARIN_STATS: on when set to valid UTF-8 that is neither empty nor exactly "0".
bool stats_from_env(const EnvLookup& env);

// Reads every option of `args` and the environment, then writes the "--present" and "--latency"
// choices into `config`. Pure apart from `config`.
RunOptions read_run_options(AppConfig& config, Args args, const EnvLookup& env);

// [SECTION] Data directory

// XDG_DATA_HOME (whatever its value), else HOME/.local/share, followed by the app id or the
// title; none when neither variable is set. Nothing is created on disk.
std::optional<std::filesystem::path> data_directory_for(const AppConfig& config, const EnvLookup& env);
// Stores the data directory in the process-wide cell; a later call leaves the first value and
// returns false.
bool record_data_directory(std::optional<std::filesystem::path> path);
// The recorded data directory (none before the first record, or when there is none).
std::optional<std::filesystem::path> data_directory();

// What `run` does before dispatching: reads the process's options and environment into
// `RunOptions`, writes the two overridable settings into `config` and records the data directory.
RunOptions read_process_run_options(AppConfig& config);

}  // namespace tessarin
