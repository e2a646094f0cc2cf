/*
 * Checks StatsSummary, which sorts a sample vector in place and reads the average, maximum and
 * percentiles from it, and FrameStats, which gathers per-frame timings and prints a report line at
 * most once a second. report_at captures that line through a temporary file so the exact text can
 * be compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "stats.hpp"

namespace tessarin {
namespace {

// The expected percentiles match the ceil(p × n)-th smallest sample. With 4 samples, p50 is the
// 2nd (2) and p95 the 4th (4); with ten, p50 is the 5th and p95 the 10th. The caller's vector is
// left sorted.
TEST(StatsSummary, FourSamples) {
  std::vector<double> samples{4, 1, 3, 2};
  const StatsSummary s = StatsSummary::from_samples(samples);
  EXPECT_EQ(s.average, 2.5);
  EXPECT_EQ(s.count, 4u);
  EXPECT_EQ(s.maximum, 4.0);
  EXPECT_EQ(s.p50, 2.0);
  EXPECT_EQ(s.p95, 4.0);
  EXPECT_EQ(s.p99, 4.0);
  EXPECT_EQ(samples, (std::vector<double>{1, 2, 3, 4}));
}

TEST(StatsSummary, EmptyAndTen) {
  std::vector<double> none;
  const StatsSummary empty = StatsSummary::from_samples(none);
  EXPECT_EQ(empty.count, 0u);
  EXPECT_EQ(empty.average, 0.0);
  EXPECT_EQ(empty.maximum, 0.0);
  EXPECT_EQ(empty.p99, 0.0);
  std::vector<double> ten{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  const StatsSummary s = StatsSummary::from_samples(ten);
  EXPECT_EQ(s.p50, 5.0);
  EXPECT_EQ(s.p95, 10.0);
  EXPECT_EQ(s.p99, 10.0);
}

TEST(StatsSummary, TotalOrderPutsNanLast) {
  // Under total order -0.0 sorts before 0.0 and NaN after everything, so the first sample becomes
  // negative zero and the maximum is NaN.
  std::vector<double> samples{std::numeric_limits<double>::quiet_NaN(), 1.0, -0.0, 0.0};
  const StatsSummary s = StatsSummary::from_samples(samples);
  EXPECT_TRUE(std::signbit(samples[0]));
  EXPECT_TRUE(std::isnan(s.maximum));
}

std::string report_at(FrameStats& stats, Clock::time_point now, bool* printed) {
  std::FILE* file = std::tmpfile();
  *printed = stats.report(now, file);
  std::rewind(file);
  std::string text;
  char buffer[1024];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
  std::fclose(file);
  return text;
}

TEST(FrameStats, ReportsAtMostOnceASecond) {
  FrameStats stats;
  const Clock::time_point t0{};
  bool printed = false;
  stats.record(t0, 2.0, 0.5);
  EXPECT_EQ(report_at(stats, t0, &printed), "");
  EXPECT_FALSE(printed);
  stats.record(t0 + std::chrono::milliseconds(10), 4.0, 0.5);
  // Neither the first record's instant nor 999 ms later prints; exactly 1 s later does.
  report_at(stats, t0 + std::chrono::milliseconds(999), &printed);
  EXPECT_FALSE(printed);
  stats.skipped = 3;
  const std::string line = report_at(stats, t0 + std::chrono::seconds(1), &printed);
  EXPECT_TRUE(printed);
  // cpu averages 2 and 4 to 3.00, and the 10.00 ms present matches the 10 ms between the two
  // record timestamps.
  EXPECT_EQ(line,
            "[stats] 2 frames | cpu 3.00 ms (p95 4.00) | acquire 0.50 ms | present 10.00 ms "
            "(p95 10.00) | skipped 3\n");
  // Printing empties the samples and skipped. A report at 1.5 s comes within a second of the last
  // print, so it prints nothing.
  EXPECT_TRUE(stats.cpu.empty());
  EXPECT_EQ(stats.skipped, 0u);
  report_at(stats, t0 + std::chrono::milliseconds(1500), &printed);
  EXPECT_FALSE(printed);
  // A clock that went backwards prints nothing.
  report_at(stats, t0, &printed);
  EXPECT_FALSE(printed);
}

TEST(FrameStats, GpuAndPassParts) {
  FrameStats stats;
  GpuFrameTimes& frame = stats.gpu_frames.emplace_back();
  frame.passes = {{"scene", 1.5}, {"bloom-down", 0.25}};
  frame.busy_ms = 2.0;
  frame.span_ms = 3.0;
  stats.record(Clock::time_point{}, 1.0, 0.0);
  bool printed = false;
  // This report at time zero prints nothing; the one two seconds later does.
  report_at(stats, Clock::time_point{}, &printed);
  stats.allocations.push_back(3.0);
  stats.update_allocations.push_back(1.0);
  stats.render_allocations.push_back(2.0);
  const std::string line = report_at(stats, Clock::time_point{} + std::chrono::seconds(2), &printed);
  // The gpu part appears only when there are gpu frames, and passes are listed by name, so
  // bloom-down comes before scene.
  EXPECT_EQ(line,
            "[stats] 1 frames | cpu 1.00 ms (p95 1.00) | acquire 0.00 ms | gpu 2.00 ms (p95 2.00, "
            "span 3.00) | present 0.00 ms (p95 0.00) | allocations 3.0/frame (main thread: update "
            "1.0, render 2.0; max 3)\n        passes: bloom-down 0.25 scene 1.50\n");
  EXPECT_TRUE(stats.gpu_frames.empty());
}

TEST(Shortest, Forms) {
  EXPECT_EQ(shortest(2.0), "2");
  EXPECT_EQ(shortest(2.5f), "2.5");
  EXPECT_EQ(shortest(std::numeric_limits<double>::infinity()), "inf");
}

}  // namespace
}  // namespace tessarin
