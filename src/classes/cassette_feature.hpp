// The notable spots of the cassette face that the tracker follows on screen.
#pragma once

#include <cstdint>

namespace portfolio {

// One notable spot of the cassette face, in label millimetres (centre origin, y up). Feature 0 is
// the label card itself.
struct CassetteFeature {
  float height;
  float width;
  float x;
  float y;
  std::uint8_t flag;  // 1: its readout shows even when the pointer is away
};
extern const CassetteFeature cassette_features[20];

}  // namespace portfolio
