// Program entry: the label-atlas tool with "--labels", otherwise the portfolio.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets.hpp"

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--labels") == 0) {
      std::puts("labels: the label tool is not built yet");
      return 0;
    }
  }
  std::fprintf(stderr, "[tessarin-native] %zu embedded assets; the runtime is not built yet\n",
               tessarin::asset_table().size());
  return 0;
}
