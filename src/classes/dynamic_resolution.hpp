// The render-scale controller: watches the frame times and moves the scene's render scale in
// steps of 0.25 between a minimum and a maximum. Down at once when a window of frames is too
// slow against the fastest frame this machine has shown, up only after a stretch of comfortable
// frames, never back to a level that failed within the last 20 s; every change is followed by a
// second of cooldown. Plain value type, main thread; nothing fails and nothing allocates after
// construction (the sample list keeps its capacity of 30).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace portfolio {

struct DynamicResolution {
  struct Failure {
    std::uint32_t failed = 0;  // 1: this level was too slow once
    float time = 0.0f;         // the clock when it was
  };

  std::vector<float> samples;        // frame times of the current window (seconds), at most 30
  std::array<Failure, 32> failures{};  // indexed by round(scale x 4)
  float cooldown = 3.0f;             // seconds before samples are taken
  float fastest = 1.0f;              // shortest frame above 2 ms (seconds)
  float maximum = 1.0f;
  float minimum = 0.75f;
  float scale = 1.0f;
  float good_time = 0.0f;            // seconds of comfortable frames
  float clock = 0.0f;                // seconds of frames seen

  // For a display scale factor and the render-scale cap: maximum S = min(factor, cap), minimum
  // min(S, 0.75), starting scale min(S, 1).
  static DynamicResolution create(float display_scale, float cap);

  // One frame of dt' = min(dt, 0.1) seconds against a target rate in Hz; true when the scale
  // changed. A dt' of 0 or less (or NaN) does nothing.
  bool step(float dt, float target_rate);
};

}  // namespace portfolio
