/*
 * Runs the render-scale controller. Each step clamps the frame time and collects it into a window
 * of 30. A full window is sorted and the fastest 28 are averaged. That mean is compared with the
 * target, which is the frame period at the requested rate, raised to the fastest frame this
 * machine has shown. A slow window marks the current level as failed and steps down at once.
 * Comfortable windows add up good time until a step up is taken to a level with no recent failure.
 * Any change resets the good time and starts a one-second cooldown, during which samples are
 * dropped.
 */
#include "classes/dynamic_resolution.hpp"

#include <algorithm>
#include <cmath>

namespace portfolio {
namespace {

constexpr std::size_t window = 30;
// The two slowest of the 30 sorted samples are left out of the mean, so one or two hitches in a
// window do not force a step down.
constexpr std::size_t averaged = 28;
constexpr float fastest_floor = 0.002f;
constexpr float slow_ratio = 1.08f;
constexpr float comfortable_ratio = 1.02f;
constexpr float step_size = 0.25f;
constexpr float good_needed = 3.0f;
constexpr float failure_memory = 20.0f;
constexpr float change_cooldown = 1.0f;

// The failure slot of a scale: round(scale x 4), kept inside the table (NaN to 0).
std::size_t level_index(float scale) {
  const float level = std::round(scale * 4.0f);
  if (!(level > 0.0f)) return 0;
  return level >= 31.0f ? 31 : static_cast<std::size_t>(level);
}

}  // namespace

DynamicResolution DynamicResolution::create(float display_scale, float cap) {
  DynamicResolution d;
  float s = std::fmin(display_scale, cap);
  if (!(s > 0.0f)) s = 1.0f;
  d.samples.reserve(window);
  d.maximum = s;
  d.minimum = std::min(s, 0.75f);
  d.scale = std::min(s, 1.0f);
  return d;
}

bool DynamicResolution::step(float dt, float target_rate) {
  if (!(dt > 0.0f)) return false;
  dt = std::min(dt, 0.1f);
  clock += dt;
  // Frames of 2 ms or less are ignored here, so a burst of near-empty frames cannot set an
  // unreachable target.
  if (dt > fastest_floor) fastest = std::min(fastest, dt);
  if (cooldown > 0.0f) {
    cooldown -= dt;
    samples.clear();
    return false;
  }
  samples.push_back(dt);
  if (samples.size() < window) return false;

  std::sort(samples.begin(), samples.end());
  float sum = 0.0f;
  for (std::size_t i = 0; i < averaged; ++i) sum += samples[i];
  const float mean = sum / static_cast<float>(averaged);
  samples.clear();

  const float rate = target_rate > 0.0f ? target_rate : 120.0f;
  // Example: at 60 Hz the period is about 16.7 ms. If the fastest frame seen is 20 ms, the target
  // becomes 20 ms, so a machine that never reaches the rate is not stepped down forever.
  const float target = std::max(1.0f / rate, fastest);
  bool changed = false;
  if (mean > slow_ratio * target && scale > minimum) {
    failures[level_index(scale)] = {1, clock};
    scale = std::max(scale - step_size, minimum);
    changed = true;
  } else {
    // Any window that is not comfortable resets the good time, so the good time must come from
    // consecutive comfortable windows.
    good_time = mean < comfortable_ratio * target ? good_time + static_cast<float>(averaged) * mean : 0.0f;
    const float up = std::min(scale + step_size, maximum);
    const Failure& failure = failures[level_index(up)];
    if (good_time > good_needed && up > scale && (failure.failed == 0 || clock - failure.time > failure_memory)) {
      scale = up;
      changed = true;
    }
  }
  if (changed) {
    good_time = 0.0f;
    cooldown = change_cooldown;
  }
  return changed;
}

}  // namespace portfolio
