// Offline rendering of the synth for tests: a script of messages at fixed frames, rendered in
// blocks of a chosen size the way the mixer does it (messages first, then the block).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "classes/synth.hpp"

namespace portfolio::testing {

struct ScriptMessage {
  std::uint64_t frame = 0;  // applied before the first block that starts at or after it
  std::vector<float> words;
};

struct StereoBuffer {
  std::vector<float> left;
  std::vector<float> right;
};

inline const std::vector<float> switch_on = {0.0f, 1.0f};
inline const std::vector<float> switch_off = {0.0f, 0.0f};

// Renders `frames` frames; messages must be sorted by frame.
inline StereoBuffer render_script(Synth& synth, std::uint64_t frames, std::size_t block,
                                  const std::vector<ScriptMessage>& script) {
  StereoBuffer out{std::vector<float>(frames), std::vector<float>(frames)};
  std::size_t next = 0;
  std::vector<float> left(block), right(block);
  for (std::uint64_t done = 0; done < frames;) {
    while (next < script.size() && script[next].frame <= done) {
      synth.handle_message(script[next].words);
      ++next;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block, frames - done));
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    synth.render(std::span<float>(left.data(), n), std::span<float>(right.data(), n));
    std::copy_n(left.begin(), n, out.left.begin() + static_cast<std::ptrdiff_t>(done));
    std::copy_n(right.begin(), n, out.right.begin() + static_cast<std::ptrdiff_t>(done));
    done += n;
  }
  return out;
}

inline double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

inline float peak(const std::vector<float>& x) {
  float p = 0.0f;
  for (const float v : x) p = std::max(p, std::fabs(v));
  return p;
}

}  // namespace portfolio::testing
