// The two options the App reads from the command line itself: "--quality" and "--focus".
// Pure functions over the argument list; the process's own list is read from the platform.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace portfolio {

// Low quality holds exactly when the value is "low": the argument after the first "--quality"
// that has one, else the rest of the first argument starting with "--quality=".
bool low_quality_selected(std::span<const std::string> arguments);

// The argument after the first "--focus" that has one, as an unsigned decimal number with an
// optional leading "+"; anything else, or overflow, gives none.
std::optional<std::uint64_t> focus_selected(std::span<const std::string> arguments);

// The process's arguments (program name first); arguments that are not valid text are kept as
// bytes and simply match nothing.
std::vector<std::string> process_arguments();

}  // namespace portfolio
