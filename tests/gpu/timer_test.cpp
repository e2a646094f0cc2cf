// GpuTimer: the read-back arithmetic from recorded timestamps, and the timer on a real device.
#include <gtest/gtest.h>

#include "gpu/gpu_context.hpp"
#include "gpu/gpu_timer.hpp"
#include <tessarin/gpu_testing.hpp>

namespace gpu_tests {
namespace {
namespace gpu = tessarin::gpu;
using tessarin::GpuFrameTimes;
using tessarin::GpuTimer;
using tessarin::read_back_times;

// Each pass owns two ticks, begin then end, in the order of the names. A tick is period
// nanoseconds, so with period 1 a million ticks make 1 ms. The scratch vector is fresh for each
// call.
GpuFrameTimes times(std::vector<uint64_t> ticks, std::vector<std::string_view> names, double period = 1.0) {
  std::vector<std::pair<uint64_t, uint64_t>> scratch;
  return read_back_times(ticks, names, period, scratch);
}

TEST(GpuTimerReadBack, OverlapIsCountedOnce) {
  // Scene runs from 1 to 3 ms and motion from 2 to 5 ms. Motion is charged only for 3 to 5 ms, so
  // busy is 4 ms and equals the span.
  const GpuFrameTimes t = times({1'000'000, 3'000'000, 2'000'000, 5'000'000}, {"scene", "motion"});
  ASSERT_EQ(t.passes.size(), 2u);
  EXPECT_DOUBLE_EQ(t.passes[0].milliseconds, 2.0);
  EXPECT_DOUBLE_EQ(t.passes[1].milliseconds, 2.0);  // only its part after "scene" ended
  EXPECT_DOUBLE_EQ(t.busy_ms, 4.0);
  EXPECT_DOUBLE_EQ(t.span_ms, 4.0);
}

TEST(GpuTimerReadBack, EqualLabelsAreSummedAndGapsLeftOutOfBusy) {
  // With period 1e6 each tick is 1 ms. Bloom-down adds 10 and 1 and final adds 20. The gaps 20 to
  // 30 and 50 to 60 lie in the span from 10 to 61 but are not counted as busy.
  const GpuFrameTimes t = times({10, 20, 30, 50, 60, 61}, {"bloom-down", "final", "bloom-down"}, 1e6);
  ASSERT_EQ(t.passes.size(), 2u);
  EXPECT_EQ(t.passes[0].name, "bloom-down");
  EXPECT_DOUBLE_EQ(t.passes[0].milliseconds, 11.0);
  EXPECT_EQ(t.passes[1].name, "final");
  EXPECT_DOUBLE_EQ(t.passes[1].milliseconds, 20.0);
  EXPECT_DOUBLE_EQ(t.busy_ms, 31.0);
  EXPECT_DOUBLE_EQ(t.span_ms, 51.0);
}

TEST(GpuTimerReadBack, UnwrittenAndBackwardPassesAreSkipped) {
  // Pass a begins at tick 0 and is taken as unwritten, and c ends before it begins. Only b (100 to
  // 110) is kept, and it alone sets the span and busy.
  const GpuFrameTimes t = times({0, 500, 100, 110, 400, 300}, {"a", "b", "c"}, 1e6);
  ASSERT_EQ(t.passes.size(), 1u);
  EXPECT_EQ(t.passes[0].name, "b");
  EXPECT_DOUBLE_EQ(t.span_ms, 10.0);
  EXPECT_DOUBLE_EQ(t.busy_ms, 10.0);
  const GpuFrameTimes none = times({0, 0}, {"a"});
  EXPECT_TRUE(none.passes.empty());
  EXPECT_EQ(none.span_ms, 0.0);
  EXPECT_EQ(none.busy_ms, 0.0);
}

TEST(GpuTimerReadBack, ContainedPassAddsNothingToBusy) {
  // Inner lies wholly inside outer, so it keeps its entry with zero time and busy is outer's 300
  // ms.
  const GpuFrameTimes t = times({100, 400, 200, 300}, {"outer", "inner"}, 1e6);
  EXPECT_DOUBLE_EQ(t.passes[1].milliseconds, 0.0);
  EXPECT_DOUBLE_EQ(t.busy_ms, 300.0);
}

TEST(GpuTimer, TimesAtMost128PassesAFrameAndReadsThemBack) {
  auto created = tessarin::GpuContext::create({}, std::nullopt, gpu::testing::validating_instance());
  ASSERT_TRUE(created.ok());
  tessarin::GpuContext& context = created.value().context;
  std::optional<GpuTimer> timer = GpuTimer::create(context);
  ASSERT_TRUE(timer.has_value());
  gpu::Texture out = context.device.create_texture({.label = "out", .size = {4, 4, 1},
                                                    .format = gpu::TextureFormat::Rgba8Unorm,
                                                    .usage = gpu::TextureUsage::RenderAttachment});
  std::vector<GpuFrameTimes> statistics;
  // read_back at the start of a frame collects earlier frames' results, so frames repeat, at most
  // eight, until statistics holds one.
  for (int frame = 0; frame < 8 && statistics.empty(); ++frame) {
    timer->read_back(context.device, statistics);
    gpu::CommandEncoder encoder = context.device.create_command_encoder({.label = "frame"});
    int timed = 0;
    // The 130 passes alternate even and odd. In the first frame only 128 get timestamp writes; the
    // last two are encoded untimed.
    for (int pass = 0; pass < 130; ++pass) {
      std::optional<gpu::RenderPassTimestampWrites> writes = timer->begin_pass(pass % 2 == 0 ? "even" : "odd");
      if (writes) ++timed;
      const gpu::RenderPassColorAttachment color{.view = out.create_view()};
      encoder.begin_render_pass({.label = "p", .color_attachments = {&color, 1}, .timestamp_writes = writes}).end();
    }
    if (frame == 0) {
      EXPECT_EQ(timed, 128);
    }
    // In each frame the order is close_frame, resolve of that slot, one submit of the passes plus
    // any resolve buffer, map_written, then wait_idle.
    const GpuTimer::ClosedFrame closed = timer->close_frame();
    std::optional<gpu::CommandBuffer> resolve = timer->resolve(context.device, closed.had_passes, closed.slot);
    std::vector<gpu::CommandBuffer> buffers{encoder.finish()};
    if (resolve) buffers.push_back(*resolve);
    context.queue.submit(buffers);
    timer->map_written();
    context.device.wait_idle();
  }
  ASSERT_FALSE(statistics.empty());
  const GpuFrameTimes& t = statistics.front();
  // Equal labels are summed, so the timed passes give two entries in first-seen order. The small
  // tolerance lets busy exceed span only by rounding.
  ASSERT_EQ(t.passes.size(), 2u);
  EXPECT_EQ(t.passes[0].name, "even");
  EXPECT_EQ(t.passes[1].name, "odd");
  EXPECT_GT(t.span_ms, 0.0);
  EXPECT_LE(t.busy_ms, t.span_ms + 1e-9);
}

// Frames closed before forget_earlier_frames are read back later but dropped: only the frames
// after the call reach the statistics, however late their results arrive.
TEST(GpuTimer, ForgetsTheFramesClosedBeforeTheBoundary) {
  auto created = tessarin::GpuContext::create({}, std::nullopt, gpu::testing::validating_instance());
  ASSERT_TRUE(created.ok());
  tessarin::GpuContext& context = created.value().context;
  std::optional<GpuTimer> timer = GpuTimer::create(context);
  ASSERT_TRUE(timer.has_value());
  gpu::Texture out = context.device.create_texture({.label = "out", .size = {4, 4, 1},
                                                    .format = gpu::TextureFormat::Rgba8Unorm,
                                                    .usage = gpu::TextureUsage::RenderAttachment});
  std::vector<GpuFrameTimes> statistics;
  // Runs one frame with a single timed pass under the label; wait chooses whether to drain the
  // device before returning.
  auto frame = [&](std::string_view label, bool wait) {
    timer->read_back(context.device, statistics);
    gpu::CommandEncoder encoder = context.device.create_command_encoder({.label = "frame"});
    const gpu::RenderPassColorAttachment color{.view = out.create_view()};
    encoder.begin_render_pass({.label = "p", .color_attachments = {&color, 1},
                               .timestamp_writes = timer->begin_pass(label)}).end();
    const GpuTimer::ClosedFrame closed = timer->close_frame();
    std::optional<gpu::CommandBuffer> resolve = timer->resolve(context.device, closed.had_passes, closed.slot);
    std::vector<gpu::CommandBuffer> buffers{encoder.finish()};
    if (resolve) buffers.push_back(*resolve);
    context.queue.submit(buffers);
    timer->map_written();
    if (wait) context.device.wait_idle();
  };
  // Warm-up frames whose results are still on their way at the boundary.
  for (int i = 0; i < 3; ++i) frame("warm-up", false);
  // Drains the warm-up work and clears anything read so far. Warm-up results still read back after
  // the boundary must not appear.
  context.device.wait_idle();
  statistics.clear();
  timer->forget_earlier_frames();
  for (int i = 0; i < 6; ++i) frame("measured", true);
  // The final drain, as the offscreen run does it.
  const GpuTimer::ClosedFrame closed = timer->close_frame();
  if (auto resolve = timer->resolve(context.device, false, closed.slot)) context.queue.submit(*resolve);
  timer->map_written();
  context.device.wait_idle();
  timer->read_back(context.device, statistics);
  // There must be exactly six entries, all measured: none of the three warm-up frames may leak
  // through.
  ASSERT_EQ(statistics.size(), 6u);
  for (const GpuFrameTimes& t : statistics) {
    ASSERT_EQ(t.passes.size(), 1u);
    EXPECT_EQ(t.passes[0].name, "measured");
  }
}

}  // namespace
}  // namespace gpu_tests
