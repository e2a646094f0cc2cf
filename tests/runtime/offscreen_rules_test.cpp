/*
 * Checks the pure rules the windowed and offscreen runs rely on: the frame deadline, fitting the
 * window to the usable screen area, render metrics, capture sizes and the bench report text. Each
 * rule is a free function or factory fed plain numbers, so most results are compared exactly,
 * including NaN, zero and overflowing inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "bench_report.hpp"
#include "frame_pacing.hpp"
#include "render_metrics.hpp"
#include "runtime_settings.hpp"
#include "window_fit.hpp"

namespace tessarin {
namespace {

// The interval is kept between 1 ms and 1 s: 1/144 s stays 6.944 ms, while zero and NaN fall to 1
// ms.
TEST(NextDeadline, ClampsInterval) {
  const Clock::time_point now{};
  auto ms = [&](float interval) {
    return std::chrono::duration<double, std::milli>(next_deadline(now, interval) - now).count();
  };
  EXPECT_NEAR(ms(1.0f / 144.0f), 6.944, 1e-3);
  EXPECT_NEAR(ms(0.016666668f), 16.667, 1e-3);
  EXPECT_NEAR(ms(2.0f), 1000.0, 1e-6);     // 0.5 Hz sleeps 1 s, not 2
  EXPECT_NEAR(ms(0.0f), 1.0, 1e-6);
  EXPECT_NEAR(ms(std::numeric_limits<float>::quiet_NaN()), 1.0, 1e-6);
}

TEST(FitWindow, ShrinksToTheUsableAreaKeepingTheAspectRatio) {
  struct Case {
    std::array<float, 2> size;
    WindowArea usable, placed;
  };
  // A size that fits is centred: (1920 − 1440) / 2 = 240. Otherwise it is scaled by the smaller
  // ratio; for 1000 by 700, 1000 / 1440 gives 1000 by 625, and y = (700 − 625) / 2 = 37.5 is kept
  // as 37. With a panel, y = 32 + (992 − 800) / 2 = 128.
  const Case cases[] = {
      {{1440, 900}, {0, 0, 1920, 1200}, {240, 150, 1440, 900}},  // fits: as configured, centred
      {{1440, 900}, {0, 0, 1280, 800}, {0, 0, 1280, 800}},       // not (-80, -50) and clipped
      {{1440, 900}, {0, 0, 1000, 700}, {0, 37, 1000, 625}},
      {{1440, 900}, {0, 32, 1280, 1024 - 32}, {0, 128, 1280, 800}},  // a panel above
      {{1440, 900}, {100, 0, 800, 1000}, {100, 250, 800, 500}},      // a second screen's area
      {{1440, 900}, {0, 0, 0, 0}, {0, 0, 1440, 900}},                // unknown area: as configured
  };
  for (const Case& c : cases) {
    const WindowArea got = fit_window(c.size, c.usable);
    EXPECT_EQ(got.x, c.placed.x) << c.usable.width << "x" << c.usable.height;
    EXPECT_EQ(got.y, c.placed.y) << c.usable.width << "x" << c.usable.height;
    EXPECT_EQ(got.width, c.placed.width) << c.usable.width << "x" << c.usable.height;
    EXPECT_EQ(got.height, c.placed.height) << c.usable.width << "x" << c.usable.height;
  }
}

TEST(RenderMetrics, CapAndRounding) {
  // The scale of 3 is capped at 2, so the logical width is 3000 / 3 = 1000 and the pixels are 1000
  // × 2 = 2000 by 600 × 2 = 1200. With no fluid rule the root size is 16.
  const auto capped = RenderMetrics::from_physical(3000, 1800, 3.0, 2.0f, std::nullopt);
  EXPECT_EQ(capped.logical_width, 1000.0f);
  EXPECT_EQ(capped.render_scale, 2.0f);
  EXPECT_EQ(capped.pixel_width, 2000u);
  EXPECT_EQ(capped.pixel_height, 1200u);
  EXPECT_EQ(capped.root_size, 16.0f);
  // A zero physical size still yields a 1 by 1 pixel target, and a NaN cap below leaves the
  // requested scale of 2.
  const auto empty = RenderMetrics::from_physical(0, 0, 1.0, 2.0f, std::nullopt);
  EXPECT_EQ(empty.pixel_width, 1u);
  EXPECT_EQ(empty.pixel_height, 1u);
  EXPECT_EQ(RenderMetrics::from_logical(1440, 900, 2.0f, std::numeric_limits<float>::quiet_NaN(),
                                        std::nullopt).render_scale, 2.0f);
  // pixel_extent never returns less than 1 and saturates at the largest 32-bit value instead of
  // overflowing.
  EXPECT_EQ(pixel_extent(2.5f, 1.0f), 3u);
  EXPECT_EQ(pixel_extent(-4.0f, 1.0f), 1u);
  EXPECT_EQ(pixel_extent(1e30f, 1.0f), 4294967295u);
  // Widths above the 800 breakpoint use divisor 144 and others use 40. Both 1440 / 144 and 400 /
  // 40 give 10, and both roots are expected to be 100.
  const FluidRoot rule{.breakpoint = 800, .divisor_above = 144, .divisor_at_or_below = 40};
  EXPECT_FLOAT_EQ(RenderMetrics::from_logical(1440, 900, 1, std::nullopt, rule).root_size, 100.0f);
  EXPECT_FLOAT_EQ(RenderMetrics::from_logical(400, 900, 1, std::nullopt, rule).root_size, 100.0f);
}

TEST(Capture, FramesAndRowPitch) {
  // Frames are seconds times rate, 2 × 60 = 120, with at least one frame and saturation at the
  // 64-bit maximum.
  EXPECT_EQ(capture_frames(2.0, 60.0), 120u);
  EXPECT_EQ(capture_frames(0.0, 60.0), 1u);
  EXPECT_EQ(capture_frames(std::numeric_limits<double>::quiet_NaN(), 60.0), 1u);
  EXPECT_EQ(capture_frames(1e300, 60.0), UINT64_MAX);
  // Row pitch is four bytes a pixel rounded up to a multiple of 256: 1440 × 4 = 5760 becomes 5888
  // and 1000 × 4 = 4000 becomes 4096, while 11520 already is one.
  EXPECT_EQ(capture_row_pitch(2880), 11520u);
  EXPECT_EQ(capture_row_pitch(1440), 5888u);
  EXPECT_EQ(capture_row_pitch(1000), 4096u);
}

TEST(BenchJson, LayoutParsesAndWritesNullForInfinity) {
  std::vector<double> cpu{1.0, 3.0};
  PassSummaries gpu;
  std::vector<double> pass{0.5};
  gpu.passes.emplace_back("fin\"al", StatsSummary::from_samples(pass));
  const StatsSummary none;
  const std::string text = bench_json(0, 320, 200, 1, StatsSummary::from_samples(cpu), gpu, none, none,
                                      none, std::numeric_limits<double>::infinity());
  // The text is compared whole, so field order, four decimals, escaped pass names and null for
  // infinite throughput are all fixed. With samples 1 and 3, the cpu p50 is the lower one, 1.
  EXPECT_EQ(text,
            "{\n"
            "  \"frames\": 0,\n"
            "  \"width\": 320,\n"
            "  \"height\": 200,\n"
            "  \"scale\": 1,\n"
            "  \"cpu\": {\"average\": 2.0000, \"maximum\": 3.0000, \"p50\": 1.0000, \"p95\": 3.0000, \"p99\": 3.0000},\n"
            "  \"gpu\": {\"average\": 0.0000, \"maximum\": 0.0000, \"p50\": 0.0000, \"p95\": 0.0000, \"p99\": 0.0000},\n"
            "  \"span\": {\"average\": 0.0000, \"maximum\": 0.0000, \"p50\": 0.0000, \"p95\": 0.0000, \"p99\": 0.0000},\n"
            "  \"allocations\": {\"average\": 0.0000, \"maximum\": 0.0000, \"p50\": 0.0000, \"p95\": 0.0000, \"p99\": 0.0000},\n"
            "  \"update_allocations\": {\"average\": 0.0000, \"maximum\": 0.0000, \"p50\": 0.0000, \"p95\": 0.0000, \"p99\": 0.0000},\n"
            "  \"render_allocations\": {\"average\": 0.0000, \"maximum\": 0.0000, \"p50\": 0.0000, \"p95\": 0.0000, \"p99\": 0.0000},\n"
            "  \"throughput\": null,\n"
            "  \"passes\": {\n"
            "    \"fin\\\"al\": {\"average\": 0.5000, \"maximum\": 0.5000, \"p50\": 0.5000, \"p95\": 0.5000, \"p99\": 0.5000}\n"
            "  }\n"
            "}\n");
  const auto parsed = nlohmann::json::parse(text);
  EXPECT_TRUE(parsed["throughput"].is_null());
  EXPECT_EQ(parsed["passes"]["fin\"al"]["p99"], 0.5);
  const std::string no_passes =
      bench_json(1, 320, 200, 1, none, PassSummaries{}, none, none, none, 1.0);
  // With no passes, an empty object is still written and the text stays valid JSON.
  EXPECT_NE(no_passes.find("\"passes\": {\n  }\n}\n"), std::string::npos);
  EXPECT_TRUE(nlohmann::json::accept(no_passes));
}

TEST(BenchJson, NoMeasuredFramesGiveNullFigures) {
  // With no measured frames, every summary figure and the throughput are null rather than zero.
  const auto parsed = nlohmann::json::parse(bench_json_unmeasured(320, 200, 1));
  EXPECT_EQ(parsed["frames"], 0);
  EXPECT_EQ(parsed["width"], 320);
  EXPECT_TRUE(parsed["throughput"].is_null());
  EXPECT_TRUE(parsed["passes"].empty());
  for (const char* key : {"cpu", "gpu", "span", "allocations", "update_allocations", "render_allocations"}) {
    ASSERT_EQ(parsed[key].size(), 5u) << key;
    for (const auto& [member, value] : parsed[key].items()) EXPECT_TRUE(value.is_null()) << key << "." << member;
  }
}

TEST(SummaryText, ThreeDecimals) {
  std::vector<double> s{1.0, 2.0};
  EXPECT_EQ(summary_text(StatsSummary::from_samples(s)),
            "avg 1.500 ms, p50 1.000, p95 2.000, p99 2.000, max 2.000");
}

}  // namespace
}  // namespace tessarin
