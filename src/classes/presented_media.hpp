// The presented project's media: its still is asked for every frame (and, in the offscreen run,
// waited for so that captures are deterministic), and its clip is requested once, resumed when
// the project is shown again and paused when another project or none is presented.
//
// Threading: main thread only; the offscreen wait is the one blocking receive of the frame
// update. Errors: none.
#pragma once

#include <cstdint>
#include <optional>

#include "classes/media_cache.hpp"

namespace portfolio {

// Asks for the project's still; offscreen, waits until it is resident or its job answered.
void request_presented_still(MediaCache& cache, MediaUploads& uploads, std::uint64_t project, bool offscreen);

// Pauses, resumes or requests clips so that the presented project's clip (if any) plays.
void present_video(MediaCache& cache, std::optional<std::uint64_t> presented);

}  // namespace portfolio
