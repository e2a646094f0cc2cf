/*
 * Computes the idle runner's next frame deadline from the current instant and an interval.
 */
#include "frame_pacing.hpp"

#include <algorithm>
#include <cmath>

namespace tessarin {

Clock::time_point next_deadline(Clock::time_point now, float interval_seconds) {
  // std::clamp hands NaN back unchanged, hence the test first; 5.0 s becomes 1.0 s.
  const float seconds =
      std::isnan(interval_seconds) ? 0.001f : std::clamp(interval_seconds, 0.001f, 1.0f);
  return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace tessarin
