// Program entry: the label-atlas tool with "--labels", otherwise the portfolio.
#include <span>

#include "entry.hpp"
#include "classes/app.hpp"
#include "run.hpp"
#include "utils/label_atlas.hpp"

int main(int argc, char** argv) {
  if (portfolio::wants_label_tool(std::span<const char* const>(argv, static_cast<std::size_t>(argc)))) {
    return portfolio::build_label_atlas();
  }
  // Font and logo first, so a build that lacks either stops before a window or a device exists.
  const auto font = portfolio::require_asset("fonts/Inter.ttf");
  const auto logo = portfolio::require_asset("vorlaxo.svg");
  tessarin::AppConfig config = portfolio::make_app_config(font, logo);
  tessarin::run(config, portfolio::make_app);
  return 0;
}
