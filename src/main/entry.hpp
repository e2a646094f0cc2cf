// The program entry's pieces: the label-tool test on the command line, the asset lookups that
// stop a broken build, and the application's compiled-in configuration.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app_config.hpp"

namespace portfolio {

inline constexpr std::string_view maker_name = "Mira Vorlaxo";
inline constexpr std::string_view maker_role = "Motion & Web Designer";
inline constexpr std::string_view maker_email = "studio@vorlaxo.example";
inline constexpr std::string_view site_address = "https://vorlaxo.example/";

// True when any argument, the program's name included, is exactly "--labels".
bool wants_label_tool(std::span<const char* const> args);

// The embedded asset's bytes; a missing one stops the process with status 1 and
// "the asset {} isn't embedded: is it in assets/?".
std::span<const std::uint8_t> require_asset(std::string_view name);

// The maker's name, " — " and the role.
std::string window_title();

// The application's configuration, with the chrome's font and logo bytes.
tessarin::AppConfig make_app_config(std::span<const std::uint8_t> font, std::span<const std::uint8_t> logo);

}  // namespace portfolio
