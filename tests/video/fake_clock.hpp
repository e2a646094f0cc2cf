// A PlaybackClock whose time moves only when someone sleeps: each sleep jumps to its deadline
// (8 ms pause steps included), records the deadline, and calls an optional hook with the new
// time so a test can set flags at chosen moments. A second hook runs on every reading of the
// time (pacing reads it before each frame, due or late). No real waiting.
#pragma once

#include <functional>
#include <vector>

#include "video/video.hpp"

namespace tessarin::video::testing {

class FakeClock final : public PlaybackClock {
 public:
  time_point now() override {
    if (on_now) on_now();
    return now_;
  }
  void sleep_until(time_point deadline) override {
    if (deadline > now_) now_ = deadline;
    sleeps.push_back(seconds(now_));
    if (on_sleep) on_sleep(seconds(now_));
  }
  // Seconds since the clock's own origin.
  double seconds(time_point t) const { return std::chrono::duration<double>(t - origin_).count(); }
  double seconds() const { return seconds(now_); }

  std::vector<double> sleeps;
  std::function<void(double)> on_sleep;
  std::function<void()> on_now;

 private:
  time_point origin_ = time_point{} + std::chrono::hours(1);
  time_point now_ = origin_;
};

}  // namespace tessarin::video::testing
