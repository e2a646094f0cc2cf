// The offscreen run: the engine on a device without a surface, rendering simulated frames into
// one texture, for a bench report (standard output, optionally JSON) or a captured PNG with an
// optional comparison. Main thread only. Failures that leave nothing to show end the process
// with status 1 after one line; an unwritable bench report is reported and survived.
#pragma once

#include <string>

#include <tessarin/gpu.hpp>

#include "bench_report.hpp"
#include "engine.hpp"
#include "runtime_settings.hpp"

namespace tessarin {

// Runs the bench or the capture of `settings`; returns when done (status 0).
void run_offscreen(const RuntimeSettings& settings, const AppFactory& factory,
                   const gpu::InstanceDescriptor& instance = {});

}  // namespace tessarin
