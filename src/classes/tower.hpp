// The cassette tower: which cassette lies under the pointer.
//
// Picking casts the ray through the pointer into the tower's own frame and slab-tests every
// candidate box (a pile box in one of the visible repetitions of the pile). Pure function of its
// inputs, main thread; a candidate naming a box that does not exist is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "utils/math.hpp"
#include "utils/pile.hpp"

namespace portfolio {

// A pile box in one repetition of the pile: its index in the pile's box list and the vertical
// offset of the repetition (repetition number x period). Also the result of a pick.
struct PickCandidate {
  std::uint64_t box_index = 0;
  double copy_offset = 0.0;
  friend bool operator==(const PickCandidate&, const PickCandidate&) = default;
};

// What the pick reads of the camera and the tower.
struct PickView {
  Mat4 view_projection = Mat4::identity();
  Vec3 eye;
  Vec2 pointer_ndc;  // the pointer itself, not the smoothed one
  float yaw = 0.0f;  // the tower's turn about y
};

struct Tower {
  // The nearest candidate box hit by the ray through the pointer; on equal distances the earlier
  // candidate. None when nothing is hit or the list is empty.
  static std::optional<PickCandidate> pick(const PickView& view, std::span<const PileBox> boxes,
                                           std::span<const PickCandidate> candidates);
};

}  // namespace portfolio
