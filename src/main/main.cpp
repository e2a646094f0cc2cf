// Program entry: the label-atlas tool with "--labels", otherwise the portfolio.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets.hpp"
#include "utils/label_atlas.hpp"

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--labels") == 0) return portfolio::build_label_atlas();
  }
  std::fprintf(stderr, "[tessarin-native] %zu embedded assets; the runtime is not built yet\n",
               tessarin::asset_table().size());
  return 0;
}
