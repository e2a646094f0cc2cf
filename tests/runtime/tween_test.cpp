/*
 * Checks ease, which maps progress through a CSS-style cubic Bezier, and Tween, which moves a
 * float toward a target over a duration after an optional delay. at_rest takes the curve,
 * duration, resting value and delay, and each retarget starts a new run at the given time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tween.hpp"

namespace tessarin {
namespace {

TEST(CubicBezier, MatchesCssCurves) {
  struct Case {
    CubicBezier curve;
    float x, y, tolerance;
  };
  const CubicBezier ease_in_out{0.42f, 0.0f, 0.58f, 1.0f};
  // A symmetric curve gives 0.5 at 0.5, and control points on the diagonal return x exactly, with
  // zero tolerance.
  for (const Case c : {
           Case{kEase, 0.5f, 0.8024f, 2e-4f},
           Case{kEase, 0.25f, 0.4094f, 2e-3f},
           Case{ease_in_out, 0.5f, 0.5f, 1e-5f},
           Case{{0.3f, 0.3f, 0.7f, 0.7f}, 0.37f, 0.37f, 0.0f},
           Case{{0.42f, 0.0f, 1.0f, 1.0f}, 0.5f, 0.3153f, 2e-3f},  // ease-in
           Case{{0.0f, 0.0f, 0.58f, 1.0f}, 0.5f, 0.6847f, 2e-3f},  // ease-out
           Case{{0.0f, 0.5f, 0.0f, 1.0f}, 0.01f, 0.0f, 1.0f},      // flat start: bisection
       }) {
    EXPECT_NEAR(ease(c.curve, c.x), c.y, c.tolerance) << c.x;
  }
  // x below 0 gives 0, x above 1 gives 1, and NaN gives 0.
  EXPECT_EQ(ease(kEase, -0.1f), 0.0f);
  EXPECT_EQ(ease(kEase, 1.2f), 1.0f);
  EXPECT_EQ(ease(kEase, std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(CubicBezier, ZeroSlopeStartFallsBackToBisection) {
  // x1 = x2 = 0: X(s) = s^3 near 0, Newton stops at once; the answer still inverts X.
  const CubicBezier curve{0.0f, 0.2f, 0.0f, 0.9f};
  const float y = ease(curve, 0.3f);
  EXPECT_GT(y, 0.0f);
  EXPECT_LT(y, 1.0f);
  EXPECT_TRUE(std::isfinite(y));
}

TEST(Tween, ReversalShortensByEasedProgress) {
  const CubicBezier linear{0.0f, 0.0f, 1.0f, 1.0f};
  Tween tween = Tween::at_rest(linear, 1.0f, 0.0f);
  tween.retarget(1.0f, 10.0);
  // Over 1 s of linear easing, 0.4 s in gives 0.4. Turning back then runs only 0.4 of the
  // duration, so 0.2 s later the value is 0.2 and at 10.8 it is 0.
  EXPECT_NEAR(tween.value(10.4), 0.4f, 1e-5f);
  tween.retarget(0.0f, 10.4);
  EXPECT_NEAR(tween.fraction, 0.4f, 1e-5f);
  EXPECT_NEAR(tween.value(10.6), 0.2f, 1e-5f);
  EXPECT_EQ(tween.value(10.8), 0.0f);
}

TEST(Tween, SameTargetKeepsStart) {
  Tween tween = Tween::at_rest(kEase, 0.6f, 0.0f);
  tween.retarget(1.0f, 1.0);
  tween.retarget(1.0f, 1.3);
  EXPECT_EQ(tween.start, 1.0);
}

TEST(Tween, FinishedReturnRunsFullLength) {
  const CubicBezier linear{0.0f, 0.0f, 1.0f, 1.0f};
  Tween tween = Tween::at_rest(linear, 1.0f, 0.0f);
  tween.retarget(1.0f, 0.0);
  tween.retarget(0.0f, 5.0);
  // A run that already finished returns over the full duration, so halfway, at 5.5, the value is
  // 0.5.
  EXPECT_EQ(tween.fraction, 1.0f);
  EXPECT_NEAR(tween.value(5.5), 0.5f, 1e-5f);
}

TEST(Tween, ReversedInDelayIsBackAtOnce) {
  Tween tween = Tween::at_rest(kEase, 1.0f, 0.0f, 0.5f);
  tween.retarget(1.0f, 0.0);
  tween.retarget(0.0f, 0.2);
  // Reversing during the 0.5 s delay skips the return, and the value is back at 0 at once.
  EXPECT_EQ(tween.fraction, 0.0f);
  EXPECT_EQ(tween.value(0.2), 0.0f);
}

TEST(Tween, ZeroDurationJumpsAfterDelay) {
  Tween tween = Tween::at_rest(kEase, 0.0f, 0.0f, 0.25f);
  tween.retarget(3.0f, 1.0);
  // With zero duration, the value holds through the 0.25 s delay and jumps to 3 when it ends; a
  // time long before any run gives the resting value.
  EXPECT_EQ(tween.value(1.1), 0.0f);
  EXPECT_EQ(tween.value(1.25), 3.0f);
  EXPECT_EQ(Tween::at_rest(kEase, 0.6f, 7.0f).value(-1e300), 7.0f);
}

}  // namespace
}  // namespace tessarin
