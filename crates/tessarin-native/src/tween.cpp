/*
 * Evaluates CSS cubic-bezier easing by solving x(s) = x for the curve parameter s and returning
 * y(s). It also moves a Tween's value from `from` to `target` over a duration that begins after a
 * delay. retarget restarts the transition at the current value. When it reverses an unfinished
 * transition, it shortens both the duration and the delay through `fraction`.
 */
#include "tween.hpp"

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

// Bernstein form with end points (0, 0) and (1, 1), so only the inner control points appear.
float bezier_x(const CubicBezier& c, float s) {
  const float r = 1.0f - s;
  return 3.0f * r * r * s * c.x1 + 3.0f * r * s * s * c.x2 + s * s * s;
}

float bezier_y(const CubicBezier& c, float s) {
  const float r = 1.0f - s;
  return 3.0f * r * r * s * c.y1 + 3.0f * r * s * s * c.y2 + s * s * s;
}

}  // namespace

float CubicBezier::ease(float x) const {
  const CubicBezier& c = *this;
  if (!(x > 0.0f)) return 0.0f;  // also NaN
  if (x >= 1.0f) return 1.0f;
  // Control points on the diagonal make the curve the identity.
  if (c.y1 == c.x1 && c.y2 == c.x2) return x;

  float s = x;
  bool found = false;
  for (int i = 0; i < 8; ++i) {
    const float error = bezier_x(c, s) - x;
    if (std::fabs(error) < 1e-6f) {
      found = true;
      break;
    }
    const float r = 1.0f - s;
    // This is dx/ds. At s = 0 it equals 3 * x1, which is 0.75 for kEase.
    const float slope =
        3.0f * r * r * c.x1 + 6.0f * r * s * (c.x2 - c.x1) + 3.0f * s * s * (1.0f - c.x2);
    if (std::fabs(slope) < 1e-6f) break;
    s -= error / slope;
  }
  if (!found) {
    // Newton's method can stall on flat stretches or wander outside 0..1; bisection cannot.
    float low = 0.0f;
    float high = 1.0f;
    s = x;
    // Bisection relies on x(s) rising with s, which holds when x1 and x2 lie in 0..1.
    for (int i = 0; i < 32; ++i) {
      const float value = bezier_x(c, s);
      if (std::fabs(value - x) < 1e-6f) break;
      if (value < x) {
        low = s;
      } else {
        high = s;
      }
      s = (low + high) * 0.5f;
    }
  }
  return bezier_y(c, s);
}

// start stays at minus infinity, so elapsed time is infinite and progress is 1 at every t.
Tween Tween::at_rest(CubicBezier curve, float duration, float value, float delay) {
  Tween tween;
  tween.curve = curve;
  tween.duration = duration;
  tween.delay = delay;
  tween.from = value;
  tween.reversal_origin = value;
  tween.target = value;
  return tween;
}

float Tween::elapsed(double t) const {
  // A shortened transition also shortens its delay: a 0.2 s delay at fraction 0.5 waits 0.1 s.
  return static_cast<float>(t - start) - std::min(fraction, 1.0f) * delay;
}

float Tween::progress(double t) const {
  const float effective = duration * fraction;
  const float e = elapsed(t);
  // A zero, negative or NaN effective duration jumps: progress is 0 before the delay ends and 1
  // after it.
  if (!(effective > 0.0f)) return e < 0.0f ? 0.0f : 1.0f;
  return std::clamp(e / effective, 0.0f, 1.0f);
}

float Tween::value(double t) const {
  return from + (target - from) * ease(curve, progress(t));
}

void Tween::retarget(float new_target, double now) {
  // The same target keeps the running transition and its start time.
  if (new_target == target) return;
  const float current = value(now);
  const float p = progress(now);
  const float effective = duration * fraction;
  const float e = elapsed(now);
  const bool unfinished =
      from != target && ((effective > 0.0f && p < 1.0f) || (!(effective > 0.0f) && e < 0.0f));
  if (unfinished && new_target == reversal_origin) {
    const float eased = (effective > 0.0f) ? ease(curve, p) : 0.0f;
    // Reversing at eased progress 0.4 of a full transition gives fraction 0.4, so going back takes
    // 40% of the duration. The 1 - fraction term adds back the part that an earlier shortening cut
    // off: at fraction 0.5 and eased 0.5 the result is 0.75.
    fraction = std::min(std::fabs(eased * fraction + 1.0f - fraction), 1.0f);
    reversal_origin = target;
  } else {
    // Any other change runs the full duration, starting from the current value.
    fraction = 1.0f;
    reversal_origin = current;
  }
  from = current;
  target = new_target;
  start = now;
}

}  // namespace tessarin
