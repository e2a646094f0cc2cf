// Idle pacing of the windowed run: the next frame's deadline.
#pragma once

#include "stats.hpp"

namespace tessarin {

// The instant plus the interval clamped to 0.001 ... 1.0 s (NaN counts as 0.001).
Clock::time_point next_deadline(Clock::time_point now, float interval_seconds);

}  // namespace tessarin
