// The offscreen run: the engine on a device without a surface, rendering simulated frames into
// one texture, for a bench report (standard output, optionally JSON) or a captured PNG with an
// optional comparison. Main thread only. Failures that leave nothing to show end the process
// with status 1 after one line; an unwritable bench report is reported and survived.
#pragma once

#include <string>

#include <tessarin/gpu.hpp>

#include "engine.hpp"
#include "runtime_settings.hpp"

namespace tessarin {

// Runs the bench or the capture of `settings`; returns when done (status 0).
void run_offscreen(const RuntimeSettings& settings, const AppFactory& factory,
                   const gpu::InstanceDescriptor& instance = {});

// The bench JSON report's text (non-finite numbers written as null).
std::string bench_json(std::uint32_t frames, const RuntimeSettings& settings,
                       const StatsSummary& cpu, const PassSummaries& gpu,
                       const StatsSummary& allocations, const StatsSummary& update_allocations,
                       const StatsSummary& render_allocations, double throughput_ms);

// Frames a capture at `at` seconds renders: the nearest integer to at * fps, at least 1.
std::uint64_t capture_frames(double at, double fps);
// Bytes per row of a read-back: width * 4 raised to a multiple of 256.
std::uint64_t capture_row_pitch(std::uint32_t width);

}  // namespace tessarin
