// The windowed run: one SDL window, its event loop with a single handler on the main thread, the
// GPU context, the presenter and the engine made at start-up, one frame per redraw request, idle
// pacing with deadlines, visibility handling (pausing the audio) and a rebuild of everything
// GPU-bound after a lost device. Other threads reach it only through the LoopWaker.
// Failures: no window / event loop / surface are fatal; no GPU at start-up ends with status 1;
// a lost device is rebuilt (retried every second); a frame without a surface texture is retried.
#pragma once

#include <chrono>

#include <tessarin/gpu.hpp>

#include "engine.hpp"
#include "frame_pacing.hpp"
#include "runtime_settings.hpp"

namespace tessarin {

// Runs the window until it is closed or the app quits.
void run_windowed(const RuntimeSettings& settings, const AppFactory& factory,
                  const gpu::InstanceDescriptor& instance = {});

}  // namespace tessarin
