/*
 * Parses the "--quality" and "--focus" options from a plain argument list, and reads this
 * process's own arguments from /proc/self/cmdline. That file holds them as NUL-separated bytes,
 * which are split into strings; if it cannot be opened, the list is empty.
 */
#include "classes/app_arguments.hpp"

#include <fstream>
#include <iterator>
#include <limits>

namespace portfolio {

namespace {

// The argument following the first occurrence of `option` that has one.
std::optional<std::string_view> value_after(std::span<const std::string> arguments, std::string_view option) {
  // Stopping at i + 1 < size skips a final option that has no value, so {"--focus"} gives none.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == option) return std::string_view(arguments[i + 1]);
  }
  return std::nullopt;
}

}  // namespace

bool low_quality_selected(std::span<const std::string> arguments) {
  std::optional<std::string_view> value = value_after(arguments, "--quality");
  if (!value) {
    constexpr std::string_view prefix = "--quality=";
    for (const std::string& argument : arguments) {
      if (std::string_view(argument).starts_with(prefix)) {
        // The "--quality=low" form is only looked at when no separate value was found.
        value = std::string_view(argument).substr(prefix.size());
        break;
      }
    }
  }
  return value && *value == "low";
}

std::optional<std::uint64_t> focus_selected(std::span<const std::string> arguments) {
  std::optional<std::string_view> value = value_after(arguments, "--focus");
  if (!value) return std::nullopt;
  std::string_view digits = *value;
  // "+12" gives 12, while a lone "+" leaves nothing and gives none.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, so that number * 10 + digit can never wrap past the uint64
    // maximum.
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

std::vector<std::string> process_arguments() {
  std::vector<std::string> arguments;
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  if (!file) return arguments;
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    // A last argument without a closing NUL runs to the end of the bytes.
    if (end == std::string::npos) end = bytes.size();
    arguments.emplace_back(bytes, start, end - start);
    // After a final NUL, start equals the size, so no empty trailing argument is added.
    start = end + 1;
  }
  return arguments;
}

}  // namespace portfolio
