// Test tool: prints the title the program's configuration gives its window.
#include <cstdio>

#include "entry.hpp"

int main() {
  const auto font = portfolio::require_asset("fonts/Inter.ttf");
  const auto logo = portfolio::require_asset("vorlaxo.svg");
  std::printf("%s\n", portfolio::make_app_config(font, logo).title.c_str());
  return 0;
}
