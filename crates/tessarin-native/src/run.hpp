// The framework's entry: reads the command line and the environment once, writes the two
// overridable presentation settings into the configuration, and runs the windowed or the
// offscreen mode with the application the factory makes. Returns when the mode ends; the
// offscreen failures end the process with status 1.
#pragma once

#include "app_config.hpp"
#include "engine.hpp"
#include "options.hpp"
#include "runtime_settings.hpp"

namespace tessarin {

void run(AppConfig& config, const AppFactory& factory);

// The runtime's view of the configuration and the options ("--press" read separately).
RuntimeSettings runtime_settings(const AppConfig& config, const RunOptions& options, bool press);

}  // namespace tessarin
