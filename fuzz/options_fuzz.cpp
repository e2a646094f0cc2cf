// The command line's number grammars, checked against the C library's conversions, and the
// option readers over an argument list made of the input's NUL-separated pieces.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app_config.hpp"
#include "options.hpp"

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The decimal grammar: sign, digits with an optional fraction (at least one digit), optional
// exponent; or inf / infinity / nan in any case.
bool decimal_grammar(std::string_view t) {
  // The sign comes off first so "-inf", "+nan" and "-1.5" all reach the checks below.
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  std::string lower;
  // ASCII-only lowering, independent of the locale.
  for (char c : t) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  if (lower == "inf" || lower == "infinity" || lower == "nan") return true;
  std::size_t i = 0, digits = 0;
  while (i < t.size() && digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && digit(t[i])) ++i, ++digits;
  }
  // Digits on both sides of the point count together: "." fails, while ".5" and "5." pass.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < t.size() && digit(t[i])) ++i;
    // An exponent needs a digit: "1e" and "1e+" fail.
    if (i == start) return false;
  }
  // Trailing text such as "1.5x" or a space makes the whole piece fail.
  return i == t.size();
}

template <typename T>
bool same(T a, T b) {
  // NaN matches NaN, and the sign bit tells -0.0 from 0.0, which == alone treats as equal.
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

void check_numbers(const std::string& text) {
  // strtod reads c_str() only up to a NUL, so text holding one must be rejected.
  const bool grammar = decimal_grammar(text) && text.find('\0') == std::string::npos;
  const auto f64 = tessarin::parse_f64(text);
  const auto f32 = tessarin::parse_f32(text);
  if (f64.has_value() != grammar || f32.has_value() != grammar) __builtin_trap();
  if (grammar) {
    // The parser has to match strtod on rounding and overflow, so "1e400" must give infinity.
    if (!same(*f64, std::strtod(text.c_str(), nullptr))) __builtin_trap();
    if (!same(*f32, std::strtof(text.c_str(), nullptr))) __builtin_trap();
  }
  // u32: decimal digits with an optional "+", at most 4,294,967,295.
  std::string_view digits = text;
  // Only "+" may prefix; "-5" fails the digit test and must give no value.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  bool all_digits = !digits.empty();
  for (char c : digits) all_digits = all_digits && digit(c);
  const auto u32 = tessarin::parse_u32(text);
  if (all_digits) {
    std::string trimmed(digits);
    // errno is cleared so an ERANGE from strtoull is seen: "99999999999999999999" overflows and
    // "4294967296" fits but passes the limit; both must be rejected.
    errno = 0;
    const unsigned long long wide = std::strtoull(trimmed.c_str(), nullptr, 10);
    const bool fits = errno == 0 && wide <= 4294967295ull;
    if (u32.has_value() != fits || (fits && *u32 != wide)) __builtin_trap();
  } else if (u32) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string piece;
  // N NULs give N+1 pieces: a trailing NUL makes an empty last argument and empty input one empty
  // argument.
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(piece);
  for (const std::string& arg : args) check_numbers(arg);
  // The option readers and the run options over the pieces as a command line.
  const tessarin::Args list(args);
  for (const char* option : {"--size", "--move", "--pointer", "--at", "--fps", "--bench"}) {
    (void)tessarin::arg_pair(list, option, 'x');
    (void)tessarin::arg_list(list, option);
    (void)tessarin::arg_f64(list, option);
    (void)tessarin::arg_u32(list, option);
  }
  tessarin::AppConfig config;
  const auto env = [&](std::string_view name) -> std::optional<std::string> {
    // The last piece stands in as TESSARIN_STATS; every other variable is unset.
    if (name == "TESSARIN_STATS" && !args.empty()) return args.back();
    return std::nullopt;
  };
  const tessarin::RunOptions options = tessarin::read_run_options(config, list, env);
  // Whatever the arguments, the run options must come out finite, with fps above zero.
  if (!(std::isfinite(options.fps) && options.fps > 0.0)) __builtin_trap();
  if (!std::isfinite(options.size[0]) || !std::isfinite(options.size[1]) || !std::isfinite(options.scale)) {
    __builtin_trap();
  }
  (void)tessarin::data_directory_for(config, env);
  return 0;
}
