/*
 * Collects per-frame timings and allocation counts into plain vectors, reduces them to summaries
 * of sorted samples, and prints one report line at most once a second. record appends the CPU,
 * acquire and present samples, and GpuTimer::read_back appends GPU frames, which pass_summaries
 * regroups by pass label. report summarises everything gathered since the previous line, writes
 * it, and then empties the series while keeping their storage.
 */
#include "stats.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdarg>

namespace tessarin {
namespace {

// Maps a double to an integer whose signed order is the IEEE total order. For a negative input the
// arithmetic shift gives all ones, the unsigned shift turns that into every bit but the sign, and
// the XOR flips the magnitude, so larger negative magnitudes sort lower. Positive inputs are
// unchanged. -0.0 gets key -1 and sorts just before +0.0, whose key is 0.
std::int64_t total_order_key(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// A negative span counts as 0 ms.
double to_ms(Clock::duration d) {
  const double ms = std::chrono::duration<double, std::milli>(d).count();
  return ms > 0.0 ? ms : 0.0;
}

}  // namespace

StatsSummary StatsSummary::from_samples(std::span<double> samples) {
  StatsSummary summary;
  const std::size_t n = samples.size();
  if (n == 0) return summary;
  // Sorts the caller's storage in place. Callers pass series that they clear or rebuild before
  // reusing them.
  std::sort(samples.begin(), samples.end(),
            [](double a, double b) { return total_order_key(a) < total_order_key(b); });
  // -0.0 is the exact additive identity, so a series made only of -0.0 keeps its sign in the
  // average.
  double sum = -0.0;
  for (double s : samples) sum += s;
  summary.average = sum / static_cast<double>(n);
  summary.count = n;
  summary.maximum = samples[n - 1];
  auto rank = [&](double q) {
    // Nearest rank: with n = 10, p50 gives k = 5 (index 4), and p95 and p99 both give k = 10,
    // which is the maximum. With n = 1 every percentile is the only sample.
    const auto k = static_cast<std::size_t>(std::ceil(q * static_cast<double>(n)));
    // k is 0 only when q is 0, and the min keeps the index inside the series.
    const std::size_t index = k == 0 ? 0 : std::min(k, n) - 1;
    return samples[index];
  };
  summary.p50 = rank(0.5);
  summary.p95 = rank(0.95);
  summary.p99 = rank(0.99);
  return summary;
}

// Each series reserves 512 samples, so a reporting window of up to that many frames appends
// without reallocating.
FrameStats::FrameStats() {
  for (auto* series : {&acquire, &allocations, &render_allocations, &update_allocations, &cpu,
                       &present, &busy_scratch, &span_scratch, &scratch_}) {
    series->reserve(512);
  }
  report_text.reserve(512);
  gpu_frames.reserve(512);
  summaries_.passes.reserve(32);
}

void FrameStats::record(Clock::time_point now, double cpu_ms, double acquire_ms) {
  cpu.push_back(cpu_ms);
  acquire.push_back(acquire_ms);
  // Present is the gap between successive record calls, so the first call only stamps the time.
  // Records at 0 and 16.7 ms yield one 16.7 ms sample.
  if (last_record) present.push_back(to_ms(now - *last_record));
  last_record = now;
}

const PassSummaries& FrameStats::pass_summaries() {
  // Series are emptied but their map keys stay, so a label that no longer appears leaves an empty
  // series, which the summary loop below skips.
  for (auto& [label, series] : pass_map) series.clear();
  busy_scratch.clear();
  span_scratch.clear();
  for (const GpuFrameTimes& frame : gpu_frames) {
    busy_scratch.push_back(frame.busy_ms);
    span_scratch.push_back(frame.span_ms);
    // The keys are the pass names' string_views and the map keeps them sorted, so passes come out
    // in label order.
    for (const GpuPassTime& pass : frame.passes) pass_map[pass.name].push_back(pass.milliseconds);
  }
  summaries_.busy = StatsSummary::from_samples(busy_scratch);
  summaries_.span = StatsSummary::from_samples(span_scratch);
  summaries_.passes.clear();
  for (auto& [label, series] : pass_map) {
    if (!series.empty()) summaries_.passes.emplace_back(label, StatsSummary::from_samples(series));
  }
  return summaries_;
}

// last_record and last_report are kept, so the first present sample after the boundary still
// measures from the last frame recorded before it.
void FrameStats::clear_series() {
  for (auto* series : {&acquire, &allocations, &render_allocations, &update_allocations, &cpu,
                       &present}) {
    series->clear();
  }
  gpu_frames.clear();
  skipped = 0;
}

bool FrameStats::report(Clock::time_point now, std::FILE* out) {
  // The first call only starts the one-second window, so it never prints.
  if (!last_report) last_report = now;
  // A clock reading earlier than the last report also prints nothing. For example, a window
  // started at 0 s prints at 1.0 s but not at 0.9 s.
  if (now < *last_report || now - *last_report < std::chrono::seconds(1)) return false;
  last_report = now;

  const StatsSummary cpu_s = StatsSummary::from_samples(cpu);
  const StatsSummary acquire_s = StatsSummary::from_samples(acquire);
  const StatsSummary present_s = StatsSummary::from_samples(present);
  const StatsSummary alloc_s = StatsSummary::from_samples(allocations);
  const StatsSummary update_s = StatsSummary::from_samples(update_allocations);
  const StatsSummary render_s = StatsSummary::from_samples(render_allocations);
  const PassSummaries& passes = pass_summaries();

  report_text.clear();
  append_format(report_text, "[stats] %llu frames | cpu %.2f ms (p95 %.2f) | acquire %.2f ms",
                static_cast<unsigned long long>(cpu_s.count), cpu_s.average, cpu_s.p95,
                acquire_s.average);
  // The GPU part appears only when read-backs arrived during this window.
  if (passes.busy.count != 0) {
    append_format(report_text, " | gpu %.2f ms (p95 %.2f, span %.2f)", passes.busy.average,
                  passes.busy.p95, passes.span.average);
  }
  append_format(report_text, " | present %.2f ms (p95 %.2f)", present_s.average, present_s.p95);
  if (alloc_s.count != 0) {
    append_format(report_text,
                  " | allocations %.1f/frame (main thread: update %.1f, render %.1f; max %s)",
                  alloc_s.average, update_s.average, render_s.average,
                  shortest(alloc_s.maximum).c_str());
  }
  if (skipped != 0) append_format(report_text, " | skipped %u", skipped);
  if (!passes.passes.empty()) {
    report_text.append("\n        passes:");
    for (const auto& [label, summary] : passes.passes) {
      report_text.push_back(' ');
      report_text.append(label);
      append_format(report_text, " %.2f", summary.average);
    }
  }
  report_text.push_back('\n');
  std::fwrite(report_text.data(), 1, report_text.size(), out);
  std::fflush(out);

  // Cleared after printing so that each line covers only its own window; capacity is kept.
  for (auto* series : {&cpu, &acquire, &present, &allocations, &update_allocations,
                       &render_allocations}) {
    series->clear();
  }
  gpu_frames.clear();
  skipped = 0;
  return true;
}

std::string shortest(double value) {
  char buffer[64];
  // to_chars without a format gives the shortest text that reads back to the same value, which
  // fits easily in 64 bytes.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string shortest(float value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

void append_format(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // vsnprintf returns the full length the text needs, not counting the terminator, even when the
  // output was cut short.
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // A formatting error (a negative result) or empty text appends nothing.
  if (length <= 0) return;
  if (static_cast<std::size_t>(length) < sizeof buffer) {
    out.append(buffer, static_cast<std::size_t>(length));
    return;
  }
  const std::size_t old = out.size();
  // The text is too long for the stack buffer. For example, 700 characters grows the string by 701
  // so vsnprintf has room for its terminator, and the string then shrinks by one.
  out.resize(old + static_cast<std::size_t>(length) + 1);
  // The first pass consumed the argument list, so it has to be started again.
  va_start(args, format);
  std::vsnprintf(out.data() + old, static_cast<std::size_t>(length) + 1, format, args);
  va_end(args);
  out.resize(old + static_cast<std::size_t>(length));
}

}  // namespace tessarin
