#include "classes/dynamic_resolution.hpp"

#include <gtest/gtest.h>

namespace portfolio {
namespace {

// A controller past its start-up cooldown on a 60 Hz machine (fastest frame 16.7 ms).
DynamicResolution settled(float scale) {
  DynamicResolution d = DynamicResolution::create(2.0f, 2.0f);
  d.cooldown = 0.0f;
  d.fastest = 0.0167f;
  d.scale = scale;
  d.clock = 100.0f;
  return d;
}

// Feeds `frames` frames of `dt`; returns how many of them changed the scale.
int feed(DynamicResolution& d, float dt, int frames) {
  int changes = 0;
  for (int i = 0; i < frames; ++i) changes += d.step(dt, 120.0f) ? 1 : 0;
  return changes;
}

TEST(DynamicResolution, BoundsFollowTheDisplayScaleAndTheCap) {
  struct Case {
    float display, cap, maximum, minimum, scale;
  };
  for (const Case& c : {Case{2.0f, 2.0f, 2.0f, 0.75f, 1.0f}, Case{2.0f, 1.0f, 1.0f, 0.75f, 1.0f},
                        Case{0.5f, 2.0f, 0.5f, 0.5f, 0.5f}, Case{1.5f, 2.0f, 1.5f, 0.75f, 1.0f}}) {
    const DynamicResolution d = DynamicResolution::create(c.display, c.cap);
    EXPECT_FLOAT_EQ(d.maximum, c.maximum);
    EXPECT_FLOAT_EQ(d.minimum, c.minimum);
    EXPECT_FLOAT_EQ(d.scale, c.scale);
    EXPECT_FLOAT_EQ(d.cooldown, 3.0f);
  }
}

TEST(DynamicResolution, ASlowWindowLowersOnceThenWaitsASecond) {
  DynamicResolution d = settled(1.5f);
  EXPECT_EQ(feed(d, 0.0185f, 29), 0);
  EXPECT_TRUE(d.step(0.0185f, 120.0f));
  EXPECT_FLOAT_EQ(d.scale, 1.25f);
  EXPECT_EQ(d.failures[6].failed, 1u);
  EXPECT_NEAR(d.failures[6].time, 100.0f + 30.0f * 0.0185f, 1e-3f);
  EXPECT_FLOAT_EQ(d.cooldown, 1.0f);
  // 54 frames of 18.5 ms are just under a second: no samples are taken.
  EXPECT_EQ(feed(d, 0.0185f, 54), 0);
  EXPECT_TRUE(d.samples.empty());
  // One more frame ends the cooldown, then a full window lowers again.
  EXPECT_EQ(feed(d, 0.0185f, 1 + 29), 0);
  EXPECT_TRUE(d.step(0.0185f, 120.0f));
  EXPECT_FLOAT_EQ(d.scale, 1.0f);
}

// Between 1.02 and 1.08 times the fastest frame (17.03 .. 18.04 ms).
TEST(DynamicResolution, AMiddlingWindowForgetsTheGoodTime) {
  DynamicResolution d = settled(1.0f);
  d.good_time = 2.5f;
  EXPECT_EQ(feed(d, 0.0175f, 30), 0);
  EXPECT_FLOAT_EQ(d.scale, 1.0f);
  EXPECT_FLOAT_EQ(d.good_time, 0.0f);
}

TEST(DynamicResolution, ARecentlyFailedLevelIsRefusedUntilTwentySeconds) {
  struct Case {
    float failed_at;  // clock is 100 before the window, 100.5 after it
    float scale_after;
  };
  for (const Case& c : {Case{90.0f, 1.0f}, Case{82.0f, 1.0f}, Case{80.0f, 1.25f}}) {
    DynamicResolution d = settled(1.0f);
    d.good_time = 3.5f;
    d.failures[5] = {1, c.failed_at};
    feed(d, 0.0167f, 30);
    EXPECT_FLOAT_EQ(d.scale, c.scale_after) << c.failed_at;
  }
  // Without a failure three seconds of good frames raise the scale: each window of 16.7 ms
  // frames counts 28 x 16.7 ms, so the seventh window is the first past 3 s.
  DynamicResolution d = settled(1.0f);
  EXPECT_EQ(feed(d, 0.0167f, 30), 0);
  EXPECT_FLOAT_EQ(d.good_time, 28.0f * 0.0167f);
  EXPECT_EQ(feed(d, 0.0167f, 30 * 5), 0);
  EXPECT_EQ(feed(d, 0.0167f, 30), 1);
  EXPECT_FLOAT_EQ(d.scale, 1.25f);
  EXPECT_FLOAT_EQ(d.good_time, 0.0f);
}

// The two longest frames of a window are left out of its mean, wherever they fall in it.
TEST(DynamicResolution, TwoSlowFramesOfAWindowAreIgnored) {
  DynamicResolution d = settled(1.5f);
  EXPECT_FALSE(d.step(0.1f, 120.0f));
  EXPECT_FALSE(d.step(0.08f, 120.0f));
  EXPECT_EQ(feed(d, 0.0167f, 28), 0);
  EXPECT_FLOAT_EQ(d.scale, 1.5f);
  EXPECT_NEAR(d.good_time, 28.0f * 0.0167f, 1e-6f);
  EXPECT_TRUE(d.samples.empty());
  // A third one is averaged in and the window is too slow.
  EXPECT_EQ(feed(d, 0.1f, 3), 0);
  EXPECT_EQ(feed(d, 0.0167f, 27), 1);
  EXPECT_FLOAT_EQ(d.scale, 1.25f);
}

// On a machine faster than 120 Hz the target is the 120 Hz period: 8.33 ms.
TEST(DynamicResolution, TheTargetIsNeverBelowTheRatePeriod) {
  struct Case {
    float dt;
    float scale_after;
  };
  // 8.9 ms is 1.068 x 8.33 ms (kept), 9.1 ms is 1.092 x (lowered).
  for (const Case c : {Case{0.0089f, 1.5f}, Case{0.0091f, 1.25f}}) {
    DynamicResolution d = settled(1.5f);
    d.fastest = 0.004f;
    feed(d, c.dt, 30);
    EXPECT_FLOAT_EQ(d.scale, c.scale_after) << c.dt;
  }
}

TEST(DynamicResolution, AtTheMinimumSlowWindowsChangeNothing) {
  DynamicResolution d = settled(0.75f);
  EXPECT_EQ(feed(d, 0.05f, 90), 0);
  EXPECT_FLOAT_EQ(d.scale, 0.75f);
  for (const auto& failure : d.failures) EXPECT_EQ(failure.failed, 0u);
}

TEST(DynamicResolution, ZeroAndTinyFrames) {
  DynamicResolution d = DynamicResolution::create(2.0f, 2.0f);
  EXPECT_FALSE(d.step(0.0f, 120.0f));
  EXPECT_FALSE(d.step(-1.0f, 120.0f));
  EXPECT_FLOAT_EQ(d.clock, 0.0f);
  EXPECT_FLOAT_EQ(d.cooldown, 3.0f);
  EXPECT_FLOAT_EQ(d.fastest, 1.0f);
  feed(d, 0.0015f, 100);
  EXPECT_FLOAT_EQ(d.fastest, 1.0f);
  d.step(0.004f, 120.0f);
  EXPECT_FLOAT_EQ(d.fastest, 0.004f);
  // Frame times count at most 0.1 s.
  const float clock = d.clock;
  d.step(0.5f, 120.0f);
  EXPECT_FLOAT_EQ(d.clock, clock + 0.1f);
}

}  // namespace
}  // namespace portfolio
