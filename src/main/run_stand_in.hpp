// Stands in for the framework's `run` until the windowed and offscreen runs exist: it reads the
// options as `run` will and prints one line.
#pragma once

#include "app_config.hpp"

namespace tessarin {

void run(AppConfig& config);

}  // namespace tessarin
