#include "utils/label_atlas.hpp"

#include <cstdio>

namespace portfolio {

int build_label_atlas() {
  std::fputs("labels: the label tool is not built yet\n", stderr);
  return 0;
}

}  // namespace portfolio
