// The bench's report texts and the offscreen run's small size rules: plain functions without GPU
// work, so they can be checked alone.
#pragma once

#include <cstdint>
#include <string>

#include "stats.hpp"

namespace tessarin {

// "avg {:.3} ms, p50 {:.3}, p95 {:.3}, p99 {:.3}, max {:.3}".
std::string summary_text(const StatsSummary& summary);

// The bench JSON report's text: logical size, render scale, summaries (non-finite numbers
// written as null).
std::string bench_json(std::uint32_t frames, float width, float height, float scale,
                       const StatsSummary& cpu, const PassSummaries& gpu,
                       const StatsSummary& allocations, const StatsSummary& update_allocations,
                       const StatsSummary& render_allocations, double throughput_ms);

// The report of a bench that measured no frames: the same members, every figure null.
std::string bench_json_unmeasured(float width, float height, float scale);

// Frames a capture at `at` seconds renders: the nearest integer to at * fps, at least 1.
std::uint64_t capture_frames(double at, double fps);
// Bytes per row of a read-back: width * 4 raised to a multiple of 256.
std::uint64_t capture_row_pitch(std::uint32_t width);

}  // namespace tessarin
