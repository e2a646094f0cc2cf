/*
 * Turns the process's argument list and environment into RunOptions and a recorded data directory.
 * A function placed in .init_array captures argc and argv. process_args copies them once into a
 * static vector, and the arg_* readers scan that list on every call, passing value strings to the
 * strict parse_f32, parse_f64 and parse_u32 grammars. read_run_options fills in defaults where
 * options are missing, drops non-finite sizes and times, and writes the present mode and frame
 * latency into the caller's AppConfig. The data directory lives in a mutex-guarded cell that keeps
 * only its first record.
 */
#include "options.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <system_error>

namespace tessarin {

namespace {

// [SECTION] The process's arguments
// glibc calls the functions of .init_array with (argc, argv, envp) before main, so the list is
// available to every reader without main having to hand it over.

int captured_argc = 0;
char** captured_argv = nullptr;

void capture_args(int argc, char** argv, char** /*envp*/) {
  captured_argc = argc;
  captured_argv = argv;
}

// gnu::used keeps this otherwise unreferenced pointer from being discarded, and its place in
// .init_array is the only thing that makes startup call capture_args.
[[gnu::used, gnu::section(".init_array")]] void (*const capture_args_entry)(int, char**, char**) = &capture_args;

// [SECTION] Grammars

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is folded, so lower must already be lowercase: ("INF", "inf") matches, but ("inf",
// "Inf") never can.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower_ascii(text[i]) != lower[i]) return false;
  }
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Parses a decimal float of the grammar in options.hpp into T; from_chars rounds correctly, and
// values beyond T's range become infinity or zero as a correctly rounding reader gives them.
template <typename T>
std::optional<T> parse_float(std::string_view text) {
  bool negative = false;
  // The sign is stripped and applied at the end because from_chars takes no leading '+'. The NaN
  // branch ignores the sign, so "-nan" yields a positive quiet NaN.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const T sign = negative ? T(-1) : T(1);
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
    return sign * std::numeric_limits<T>::infinity();
  }
  if (equals_ignoring_case(text, "nan")) return std::numeric_limits<T>::quiet_NaN();

  // Validate: digits ['.' digits] [e [sign] digits], at least one mantissa digit.
  std::size_t i = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++int_digits;
  const std::size_t int_end = i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = i;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    const std::size_t exp_start = i;
    while (i < text.size() && is_digit(text[i])) {
      // The exponent stops growing past one billion so a long run of digits cannot overflow long
      // long; later digits are still consumed, and the capped value only feeds the
      // overflow-or-underflow decision.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == exp_start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  T value{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // On out-of-range, from_chars stores no value, so the result is rebuilt from magnitude, the
  // decimal position of the first non-zero mantissa digit (positive in the integer part, zero or
  // negative in the fraction). For double, "1e400" gives magnitude 1, and 1 + 400 > 0 gives
  // infinity. "0.0001e-400" finds its '1' three places after the first fractional digit, giving
  // magnitude -3 and a sum of -403, so the result is zero.
  if (result.ec == std::errc::result_out_of_range) {
    // Decide overflow or underflow from the position of the first non-zero digit.
    long long magnitude = 0;
    bool found = false;
    for (std::size_t k = 0; k < int_end && !found; ++k) {
      if (text[k] != '0') magnitude = static_cast<long long>(int_end - k), found = true;
    }
    for (std::size_t k = int_end + 1; k < mantissa_end && !found; ++k) {
      if (text[k] != '0') magnitude = -static_cast<long long>(k - int_end - 1), found = true;
    }
    value = (found && magnitude + exponent > 0) ? std::numeric_limits<T>::infinity() : T(0);
  } else if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return sign * value;
}

}  // namespace

std::optional<double> parse_f64(std::string_view text) { return parse_float<double>(text); }

std::optional<float> parse_f32(std::string_view text) { return parse_float<float>(text); }

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after every digit keeps the 64-bit accumulator below about 4.3e10, so it never
    // wraps: "4294967295" passes, and "4294967296" fails on its last digit. A lone "+" is rejected
    // as empty.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// [SECTION] Process arguments and environment

Args process_args() {
  // The lambda runs once, even with concurrent first callers, and the returned span refers to this
  // vector for the rest of the process. The loop stops at argc or at the first null entry.
  static const std::vector<std::string> args = [] {
    std::vector<std::string> list;
    for (int i = 0; i < captured_argc && captured_argv != nullptr && captured_argv[i] != nullptr; ++i) {
      list.emplace_back(captured_argv[i]);
    }
    return list;
  }();
  return args;
}

// getenv needs a null-terminated string, which a string_view need not be; the value is copied so
// the result does not point into the environment.
std::optional<std::string> process_env(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// [SECTION] Readers

bool arg_flag(Args args, std::string_view option) {
  for (const std::string& arg : args) {
    if (arg == option) return true;
  }
  return false;
}

std::optional<std::string_view> arg_value(Args args, std::string_view option) {
  // i + 1 < size skips a match in the last position, which has no follower, and the first match
  // that has one wins. With "--bench --frames 10", the value of "--bench" is "--frames".
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == option) return std::string_view(args[i + 1]);
  }
  return std::nullopt;
}

std::optional<std::string> arg_text(Args args, std::string_view option) {
  const auto value = arg_value(args, option);
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::optional<double> arg_f64(Args args, std::string_view option) {
  const auto value = arg_value(args, option);
  return value ? parse_f64(*value) : std::nullopt;
}

std::optional<std::uint32_t> arg_u32(Args args, std::string_view option) {
  const auto value = arg_value(args, option);
  return value ? parse_u32(*value) : std::nullopt;
}

std::optional<std::array<float, 2>> arg_pair(Args args, std::string_view option, char separator) {
  const auto value = arg_value(args, option);
  if (!value) return std::nullopt;
  // With 'x', "1440x900" and "1440 x 900" both give {1440, 900}, because each half is trimmed. A
  // value without the separator, or with either half unparsable, gives none.
  const std::size_t cut = value->find(separator);
  if (cut == std::string_view::npos) return std::nullopt;
  const auto first = parse_f32(trimmed(value->substr(0, cut)));
  const auto second = parse_f32(trimmed(value->substr(cut + 1)));
  if (!first || !second) return std::nullopt;
  return std::array<float, 2>{*first, *second};
}

std::vector<float> arg_list(Args args, std::string_view option) {
  std::vector<float> list;
  const auto value = arg_value(args, option);
  if (!value) return list;
  std::string_view rest = *value;
  while (true) {
    const std::size_t cut = rest.find(',');
    // substr with npos takes the whole rest, so the last piece is parsed before the break.
    // "1,,2,x,3" yields {1, 2, 3}.
    if (const auto number = parse_f32(trimmed(rest.substr(0, cut)))) list.push_back(*number);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return list;
}

bool arg_flag(std::string_view option) { return arg_flag(process_args(), option); }
std::optional<std::string> arg_text(std::string_view option) { return arg_text(process_args(), option); }
std::optional<double> arg_f64(std::string_view option) { return arg_f64(process_args(), option); }
std::optional<std::uint32_t> arg_u32(std::string_view option) { return arg_u32(process_args(), option); }

// [SECTION] Run options

namespace {

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0, min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // min rejects overlong forms: C0 80 decodes to 0, which is below 0x80. The other tests reject
    // surrogates and values above U+10FFFF, which F5 to F7 lead bytes produce.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string lowered_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

}  // namespace

bool stats_from_env(const EnvLookup& env) {
  const auto value = env("TESSARIN_STATS");
  // Any valid, non-empty value other than exactly "0" turns stats on, so "false" and "00" both
  // enable it.
  return value && valid_utf8(*value) && !value->empty() && *value != "0";
}

RunOptions read_run_options(AppConfig& config, Args args, const EnvLookup& env) {
  RunOptions options;
  // Non-finite numbers would poison every size and time computed from them: they count as absent.
  if (const auto size = arg_pair(args, "--size", 'x'); size && std::isfinite((*size)[0]) && std::isfinite((*size)[1])) {
    options.size = *size;
  }
  if (const auto capture = arg_text(args, "--capture")) {
    const auto at = arg_f64(args, "--at");
    options.mode = CaptureMode{.path = *capture, .at = (at && std::isfinite(*at)) ? *at : 2.0};
  } else if (arg_flag(args, "--bench")) {
    // "--bench" may have no numeric follower: "--bench 300" runs 300 frames, "--bench --frames
    // 120" falls back to --frames, and 600 applies when neither parses.
    auto frames = arg_u32(args, "--bench");
    if (!frames) frames = arg_u32(args, "--frames");
    options.mode = BenchMode{.frames = frames.value_or(600)};
  }
  // A fifth number, or a piece that fails to parse, discards the whole path, because exactly four
  // numbers are required.
  if (const auto move = arg_list(args, "--move"); move.size() == 4) {
    options.move = std::array<float, 4>{move[0], move[1], move[2], move[3]};
  }
  options.compare = arg_text(args, "--compare");
  if (const auto fps = arg_f64(args, "--fps"); fps && std::isfinite(*fps) && *fps > 0.0) options.fps = *fps;
  options.fullscreen = arg_flag(args, "--fullscreen");
  options.orbit = arg_flag(args, "--orbit");
  options.reduced_motion = arg_flag(args, "--reduced-motion");
  options.stats = arg_flag(args, "--stats") || stats_from_env(env);
  options.json = arg_text(args, "--json");
  options.latency = arg_u32(args, "--latency");
  // Unlike the pair and list readers, --scale is not trimmed, so " 2" fails and scale keeps its
  // default.
  if (const auto value = arg_value(args, "--scale")) {
    if (const auto scale = parse_f32(*value); scale && std::isfinite(*scale)) options.scale = *scale;
  }
  options.pointer = arg_pair(args, "--pointer", ',');
  options.present = arg_text(args, "--present");
  if (const auto tolerance = arg_f64(args, "--tolerance")) options.tolerance = *tolerance;
  if (const auto warmup = arg_u32(args, "--warmup")) options.warmup = *warmup;

  if (options.present) {
    // Matching is case-insensitive on a lowered copy while options.present keeps the original
    // text; an unrecognised value leaves config.present_mode as it was.
    const std::string mode = lowered_ascii(*options.present);
    if (mode == "fifo" || mode == "vsync") {
      config.present_mode = present_fifo;
    } else if (mode == "immediate") {
      config.present_mode = present_immediate;
    } else if (mode == "mailbox") {
      config.present_mode = present_mailbox;
    }
  }
  // A latency of 0 is stored as 1; an absent --latency leaves config.frame_latency unchanged.
  if (options.latency) config.frame_latency = *options.latency == 0 ? 1 : *options.latency;
  return options;
}

// [SECTION] Data directory

std::optional<std::filesystem::path> data_directory_for(const AppConfig& config, const EnvLookup& env) {
  const std::string& name = config.app_id ? *config.app_id : config.title;
  std::filesystem::path base;
  // An XDG_DATA_HOME that is set but empty still wins, and the empty base leaves just the name as
  // a relative path.
  if (const auto xdg = env("XDG_DATA_HOME")) {
    base = *xdg;
  } else if (const auto home = env("HOME")) {
    base = std::filesystem::path(*home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / name;
}

namespace {

// set is kept apart from path so that recording none still closes the cell; a later call cannot
// replace an absent directory.
struct DataDirectoryCell {
  std::mutex lock;
  bool set = false;
  std::optional<std::filesystem::path> path;
};

DataDirectoryCell& data_directory_cell() {
  static DataDirectoryCell cell;
  return cell;
}

}  // namespace

bool record_data_directory(std::optional<std::filesystem::path> path) {
  DataDirectoryCell& cell = data_directory_cell();
  std::lock_guard guard(cell.lock);
  if (cell.set) return false;
  cell.set = true;
  cell.path = std::move(path);
  return true;
}

std::optional<std::filesystem::path> data_directory() {
  DataDirectoryCell& cell = data_directory_cell();
  std::lock_guard guard(cell.lock);
  return cell.path;
}

RunOptions read_process_run_options(AppConfig& config) {
  const EnvLookup env = process_env;
  RunOptions options = read_run_options(config, process_args(), env);
  // Only a found directory is recorded, so when neither variable is set the cell stays open for a
  // later record_data_directory. read_run_options runs first but changes neither app_id nor title,
  // which this computation reads.
  if (auto dir = data_directory_for(config, env)) record_data_directory(std::move(dir));
  return options;
}

}  // namespace tessarin
