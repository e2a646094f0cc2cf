/*
 * Reads the run options from the configuration and prints one line on standard error with the
 * title, the embedded asset count and the mode; nothing else is done.
 */
#include "run_stand_in.hpp"

#include <cstdio>

#include "assets.hpp"
#include "options.hpp"

namespace tessarin {

void run(AppConfig& config) {
  const RunOptions options = read_process_run_options(config);
  // Any mode other than window or bench is reported as capture.
  const char* mode = std::holds_alternative<WindowMode>(options.mode)  ? "window"
                     : std::holds_alternative<BenchMode>(options.mode) ? "bench"
                                                                       : "capture";
  std::fprintf(stderr, "[tessarin-native] %s: %zu embedded assets, %s mode; the runtime is not built yet\n",
               config.title.c_str(), asset_table().size(), mode);
}

}  // namespace tessarin
