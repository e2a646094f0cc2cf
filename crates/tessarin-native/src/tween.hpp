// Easing curves and CSS-style transitions: plain values, no resources, no threads.
// CubicBezier is the CSS cubic-bezier timing function; Tween moves a value to a new target along
// it, shortening a reversed transition the way CSS does. The caller owns them and passes the
// current time (f64 seconds) in. Nothing here fails.
#pragma once

#include <cstdint>
#include <limits>

namespace tessarin {

// Inner control points of a cubic Bezier from (0, 0) to (1, 1).
struct CubicBezier {
  float x1 = 0.25f;
  float y1 = 0.1f;
  float x2 = 0.25f;
  float y2 = 1.0f;

  // The curve's value at progress x: 0 at or below 0 (and for NaN), 1 at or above 1. Newton's
  // method with a bisection fallback.
  float ease(float x) const;
};

// The same as a free function.
inline float ease(const CubicBezier& curve, float x) { return curve.ease(x); }

inline constexpr CubicBezier kEase{0.25f, 0.1f, 0.25f, 1.0f};

struct Tween {
  CubicBezier curve = kEase;
  double start = -std::numeric_limits<double>::infinity();  // when the current transition began
  float delay = 0.0f;                                        // seconds before it moves
  float duration = 0.0f;                                     // seconds of a full transition
  float from = 0.0f;                                         // value at the transition's start
  float reversal_origin = 0.0f;  // the target that counts as going back
  float fraction = 1.0f;         // share of the duration this transition takes
  float target = 0.0f;

  // A tween at rest on `value`.
  static Tween at_rest(CubicBezier curve, float duration, float value, float delay = 0.0f);

  float value(double t) const;
  // Progress 0..1 of the current transition at t (after its delay, on the shortened duration).
  float progress(double t) const;
  void retarget(float new_target, double now);

 private:
  float elapsed(double t) const;
};

}  // namespace tessarin
