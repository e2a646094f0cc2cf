// Frame statistics: per-frame CPU, acquire and present times, GPU pass times from the pass timer,
// allocation counts, their summaries and the once-a-second "[stats] " line. Main thread only.
// Series keep their storage when emptied, so recording costs no allocation once warmed up.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/gpu_timer.hpp"

namespace tessarin {

using Clock = std::chrono::steady_clock;

struct StatsSummary {
  double average = 0.0;
  std::uint64_t count = 0;
  double maximum = 0.0;
  double p50 = 0.0;
  double p95 = 0.0;
  double p99 = 0.0;

  // Sorts the series in place (IEEE total order); nearest-rank percentiles.
  static StatsSummary from_samples(std::span<double> samples);
};

struct PassSummaries {
  StatsSummary busy;
  StatsSummary span;
  std::vector<std::pair<std::string_view, StatsSummary>> passes;  // label order
};

class FrameStats {
 public:
  FrameStats();

  void record(Clock::time_point now, double cpu_ms, double acquire_ms);
  // Rebuilds `summaries` from the GPU frames (kept across calls to reuse storage).
  const PassSummaries& pass_summaries();
  // Prints and empties at most once a second; true when a line was written.
  bool report(Clock::time_point now, std::FILE* out = stderr);
  // Empties every series and the GPU frames and resets skipped (the bench's warm-up boundary).
  void clear_series();

  std::optional<std::uint64_t> update_allocation_mark;
  std::optional<std::uint64_t> render_allocation_mark;
  std::vector<double> acquire;
  std::vector<double> allocations;         // every thread, per frame
  std::vector<double> render_allocations;  // main thread, during render
  std::vector<double> update_allocations;  // main thread, during update
  std::vector<double> cpu;
  std::vector<GpuFrameTimes> gpu_frames;  // appended by GpuTimer::read_back
  std::vector<double> present;
  std::string report_text;
  std::vector<double> busy_scratch;
  std::vector<double> span_scratch;
  std::optional<Clock::time_point> last_record;
  std::optional<Clock::time_point> last_report;
  std::map<std::string_view, std::vector<double>> pass_map;
  std::uint32_t skipped = 0;

 private:
  PassSummaries summaries_;
  std::vector<double> scratch_;
};

// Text helpers shared by the reports.
// Shortest decimal form that reads back to the same value (2.0 prints "2", inf "inf").
std::string shortest(double value);
std::string shortest(float value);
// printf into a std::string (appends).
void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tessarin
