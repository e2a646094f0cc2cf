// The label-atlas build tool run by "--labels": draws every project's label card and writes the
// two lossless WebP atlases under the source tree's assets folder.
#pragma once

namespace portfolio {

// Runs the tool; returns the process exit status.
int build_label_atlas();

}  // namespace portfolio
