/*
 * Drives Engine by hand, without a window. Each test creates a GPU context, builds an engine
 * around a small Application, then calls update and render with chosen times, rendering into a
 * CountingTarget backed by an off-screen texture. ProbeApp records what each update receives into
 * Seen and takes its ready, idle and quit answers from the test. DrawingApp and OverlayApp produce
 * real GPU work, so the allocation and upload counters in the engine's statistics can be checked
 * over steady frames. Tests that render wait for the device to go idle before the engine is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <tessarin/gpu_testing.hpp>

#include "app_config.hpp"
#include "assets.hpp"
#include "engine.hpp"
#include "options.hpp"

namespace tessarin {
namespace {

// Holds one entry per update call, in call order; renders and resizes are plain counts.
struct Seen {
  std::vector<std::uint64_t> frames;
  std::vector<float> dts;
  std::vector<std::array<float, 2>> deltas;
  std::vector<std::uint8_t> reduced;
  std::vector<std::uint32_t> veil_rects;  // overlay rectangles pushed before the app ran
  int renders = 0;
  int resizes = 0;
};

class ProbeApp final : public Application {
 public:
  ProbeApp(Seen& seen, int ready_at) : seen_(seen), ready_at_(ready_at) {}
  void resize(GpuContext&, float, float) override { ++seen_.resizes; }
  void update(FrameContext& frame) override {
    seen_.frames.push_back(frame.frame);
    seen_.dts.push_back(frame.dt);
    seen_.deltas.push_back(frame.input.pointer_delta);
    seen_.reduced.push_back(frame.reduced_motion);
    seen_.veil_rects.push_back(static_cast<std::uint32_t>(frame.overlay.instances().size()));
    // A negative ready_at never signals ready; otherwise readiness is set on that frame and every
    // later one.
    if (ready_at_ >= 0 && frame.frame >= static_cast<std::uint64_t>(ready_at_)) frame.window.ready = 1;
    frame.window.idle = idle ? 1 : 0;
    frame.window.quit = quit ? 1 : 0;
  }
  void render(RenderFrame& frame) override {
    ++seen_.renders;
    // Acquiring twice in one frame must return the same target rather than acquire a second one.
    EXPECT_TRUE(frame.encoder.acquire_target() == frame.encoder.acquire_target());
  }
  bool idle = false;
  bool quit = false;

 private:
  Seen& seen_;
  int ready_at_;
};

class CountingTarget final : public FrameTarget {
 public:
  explicit CountingTarget(bool fail) : fail_(fail) {}
  // Counts every attempt; with fail set, no target is returned.
  std::optional<AcquiredTarget> acquire(GpuContext&) override {
    ++acquires;
    if (fail_) return std::nullopt;
    return AcquiredTarget{.view = view, .surface = std::nullopt};
  }
  void finish(gpu::CommandEncoder&, AcquiredTarget&) override { ++finishes; }
  int acquires = 0;
  int finishes = 0;
  gpu::TextureView view;

 private:
  bool fail_;
};

// Each frame: a queue write and one timed, labelled pass into the frame target.
class DrawingApp final : public Application {
 public:
  explicit DrawingApp(GpuContext& gpu)
      : uniform_(gpu.device.create_buffer({.label = "drawing-uniform",
                                           .size = 64,
                                           .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst})) {}
  void resize(GpuContext&, float, float) override {}
  void update(FrameContext&) override {}
  void render(RenderFrame& frame) override {
    // Sixteen floats fill the 64-byte buffer, t first and the rest zero. The queue write happens
    // even when no target is acquired.
    const std::array<float, 16> values{static_cast<float>(frame.t)};
    frame.gpu.queue.write_buffer(uniform_, 0, values.data(), sizeof values);
    if (!frame.encoder.acquire_target()) return;
    std::optional<gpu::RenderPassTimestampWrites> writes;
    if (frame.timer != nullptr) writes = frame.timer->begin_pass("drawing");
    const gpu::RenderPassColorAttachment color{.view = frame.encoder.target_view()};
    frame.encoder.encoder()
        .begin_render_pass({.label = "drawing", .color_attachments = {&color, 1}, .timestamp_writes = writes})
        .end();
  }

 private:
  gpu::Buffer uniform_;
};

// Clears the target and draws the overlay at the end of its pass, as the final pass does.
class OverlayApp final : public Application {
 public:
  void resize(GpuContext&, float, float) override {}
  void update(FrameContext& frame) override { frame.window.ready = 1; }
  void render(RenderFrame& frame) override {
    if (!frame.encoder.acquire_target()) return;
    const gpu::RenderPassColorAttachment color{.view = frame.encoder.target_view()};
    gpu::RenderPassEncoder pass = frame.encoder.encoder().begin_render_pass(
        {.label = "final", .color_attachments = {&color, 1},
         .timestamp_writes = frame.timer ? frame.timer->begin_pass("final") : std::nullopt});
    // The overlay is recorded into the pass before it ends, so it lands on top of the cleared
    // target.
    frame.overlay.draw(pass);
    pass.end();
  }
};

class EngineTest : public testing::Test {
 protected:
  std::unique_ptr<Engine> make(RuntimeSettings settings, int ready_at = 0) {
    // probe points at the app built by the latest factory call. The engine owns that app, so probe
    // is valid only while that engine lives.
    return make_with(settings, [this, ready_at](AppInit&) {
      auto app = std::make_unique<ProbeApp>(seen, ready_at);
      probe = app.get();
      return app;
    });
  }
  // The validation layer allocates through this program's operator new: a test that counts
  // allocations goes without it.
  std::unique_ptr<Engine> make_with(RuntimeSettings settings, AppFactory factory, bool validate = true) {
    // The settings point at the fixture's own config and options, which outlive every engine built
    // in a test body.
    settings.app_config = &config_;
    settings.run_options = &options_;
    settings.reduced_motion = forced_reduced_motion;
    auto created = GpuContext::create(settings.gpu, std::nullopt,
                                      validate ? gpu::testing::validating_instance() : gpu::InstanceDescriptor{});
    EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error());
    // The engine is sized to 64 by 48 logical pixels at scale 1, which matches the texture that
    // target_view makes.
    return Engine::create(settings, std::move(created.value().context),
                          RenderMetrics::from_logical(64, 48, 1, std::nullopt, std::nullopt), std::nullopt,
                          true, std::move(factory));
  }
  gpu::TextureView target_view(Engine& engine) {
    // The texture is kept in the fixture so the returned view has something behind it; a second
    // call replaces it.
    texture_ = engine.gpu.device.create_texture(
        {.label = "test-target", .size = {64, 48, 1}, .format = engine.gpu.surface_format,
         .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    return texture_.create_view();
  }

  Seen seen;
  ProbeApp* probe = nullptr;
  std::uint8_t forced_reduced_motion = 1;
  AppConfig config_;
  RunOptions options_;
  gpu::Texture texture_;
};

TEST_F(EngineTest, FirstUpdateAndFrameCounter) {
  auto engine = make(RuntimeSettings{});
  // Creating the engine resizes the app once, before any update.
  EXPECT_EQ(seen.resizes, 1);
  engine->input.pointer_moved(10, 10, 0.0);
  EXPECT_EQ(engine->update(0.0, 0.0f), UpdateResult::Render);
  engine->input.pointer_moved(13, 14, 0.1);
  EXPECT_EQ(engine->update(0.1, 0.1f), UpdateResult::Render);
  ASSERT_EQ(seen.frames.size(), 2u);
  EXPECT_EQ(seen.frames[0], 0u);
  EXPECT_EQ(seen.dts[0], 0.0f);
  // The first pointer position gives no delta; the move from (10, 10) to (13, 14) gives (3, 4).
  EXPECT_EQ(seen.deltas[0], (std::array<float, 2>{0, 0}));
  EXPECT_EQ(seen.deltas[1], (std::array<float, 2>{3, 4}));
  EXPECT_EQ(engine->frame, 2u);
  EXPECT_EQ(seen.reduced[0], 1);
  EXPECT_TRUE(engine->input.pointer_events.empty());
}

TEST_F(EngineTest, QuitWinsOverIdleAndIdleCountsSkipsOnlyWithStats) {
  auto engine = make(RuntimeSettings{});
  EXPECT_FALSE(engine->stats.has_value());
  EXPECT_FALSE(engine->timer.has_value());
  probe->idle = true;
  EXPECT_EQ(engine->update(0.0, 0.0f), UpdateResult::Idle);
  probe->quit = true;
  // Quit is returned even while the app still asks to be idle.
  EXPECT_EQ(engine->update(0.1, 0.1f), UpdateResult::Quit);

  RuntimeSettings measured;
  measured.stats = 1;
  // make replaces probe, so the flags set below go to the new engine's app.
  auto with_stats = make(measured);
  ASSERT_TRUE(with_stats->stats.has_value());
  probe->idle = true;
  with_stats->update(0.0, 0.0f);
  with_stats->update(0.1, 0.1f);
  EXPECT_EQ(with_stats->stats->skipped, 2u);
}

TEST_F(EngineTest, VeilCoversUntilReadyAndFadesShortUnderReducedMotion) {
  auto engine = make(RuntimeSettings{}, /*ready_at=*/2);
  // Updates at t = 0, 0.1, 0.2 and 0.3; the app reports ready from frame 2 on.
  for (int i = 0; i < 4; ++i) engine->update(i * 0.1, i ? 0.1f : 0.0f);
  // Waiting: covered on frames 0..2; frame 2 starts the fade at t = 0.2 with 0.3 s.
  EXPECT_EQ(seen.veil_rects[0], 1u);
  // Frame 2 is still covered, because the rectangle count is taken before the app signals ready.
  EXPECT_EQ(seen.veil_rects[2], 1u);
  EXPECT_EQ(engine->veil.state, 1u);
  EXPECT_FLOAT_EQ(engine->veil.duration, 0.3f);
  EXPECT_DOUBLE_EQ(engine->veil.start, 0.2);
  // The fade started at 0.2 and lasted 0.3 s, so it ended at 0.5, before t = 1.0.
  engine->update(1.0, 0.1f);
  EXPECT_EQ(seen.veil_rects.back(), 0u);  // faded out
  EXPECT_EQ(engine->intro_started, 1);

  RuntimeSettings off;
  off.intro_veil.reset();
  Seen fresh;
  // ProbeApp holds a reference to seen, so the record is cleared in place for the next engine.
  seen = fresh;
  auto no_veil = make(off);
  no_veil->update(0.0, 0.0f);
  EXPECT_EQ(seen.veil_rects[0], 0u);
}

TEST_F(EngineTest, RenderAcquiresOnceAndFinishes) {
  RuntimeSettings settings;
  settings.app_signals_ready = 0;
  auto engine = make(settings, /*ready_at=*/-1);
  CountingTarget target(false);
  target.view = target_view(*engine);
  engine->update(0.0, 0.0f);
  // With app_signals_ready off and a negative ready_at, nothing is ready before the first frame is
  // rendered.
  EXPECT_EQ(engine->window.ready, 0);
  const FrameResult result = engine->render(target);
  EXPECT_TRUE(result.target.has_value());
  EXPECT_EQ(target.acquires, 1);
  EXPECT_EQ(target.finishes, 1);
  EXPECT_EQ(engine->first_frame_rendered, 1);
  engine->update(0.1, 0.1f);
  EXPECT_EQ(engine->window.ready, 1);  // the framework declares readiness itself

  CountingTarget failing(true);
  const FrameResult none = engine->render(failing);
  EXPECT_FALSE(none.target.has_value());
  EXPECT_EQ(failing.acquires, 1);
  EXPECT_EQ(failing.finishes, 0);
  // Waits for submitted work to finish before the engine and the fixture's texture are destroyed.
  engine->gpu.device.wait_idle();
}

TEST_F(EngineTest, BenchHasStatisticsAndCountsAllocations) {
  RuntimeSettings bench;
  bench.mode = RunKind::Bench;
  auto engine = make(bench);
  ASSERT_TRUE(engine->stats.has_value());
  CountingTarget target(false);
  target.view = target_view(*engine);
  for (int i = 0; i < 3; ++i) {
    engine->update(i / 60.0, i ? 1.0f / 60.0f : 0.0f);
    engine->render(target);
    engine->record_stats(Clock::now(), 1.0, 0.0);
  }
  EXPECT_EQ(engine->stats->cpu.size(), 3u);
  EXPECT_EQ(engine->stats->allocations.size(), 2u);  // the first record only sets the base
  engine->gpu.device.wait_idle();
}

TEST_F(EngineTest, WarmedUpFramesAllocateNothingOnTheMainThread) {
  RuntimeSettings bench;
  bench.mode = RunKind::Bench;
  auto engine = make_with(
      bench, [](AppInit& init) { return std::make_unique<DrawingApp>(init.gpu); }, /*validate=*/false);
  ASSERT_TRUE(engine->stats.has_value());
  ASSERT_TRUE(engine->timer.has_value());  // the timer's read-back is part of the steady state
  CountingTarget target(false);
  target.view = target_view(*engine);
  constexpr int kWarmUp = 8, kMeasured = 24;
  gpu::SubmissionIndex previous = 0;  // two frames in flight, as the runners keep them
  for (int i = 0; i < kWarmUp + kMeasured; ++i) {
    // Restarting after the warm-up keeps only the measured frames, so exactly kMeasured entries
    // are expected.
    if (i == kWarmUp) engine->restart_stats();
    engine->update(i / 60.0, i ? 1.0f / 60.0f : 0.0f);
    const gpu::SubmissionIndex submitted = engine->render(target).submission;
    engine->record_stats(Clock::now(), 1.0, 0.0);
    // Waiting on the previous iteration's submission keeps at most two outstanding; a value of 0
    // means there is none yet.
    if (previous != 0) engine->gpu.device.wait_for(previous);
    previous = submitted;
  }
  ASSERT_EQ(engine->stats->update_allocations.size(), static_cast<size_t>(kMeasured));
  for (int i = 0; i < kMeasured; ++i) {
    EXPECT_EQ(engine->stats->update_allocations[i], 0.0) << "frame " << kWarmUp + i;
    EXPECT_EQ(engine->stats->render_allocations[i], 0.0) << "frame " << kWarmUp + i;
  }
  EXPECT_FALSE(engine->stats->gpu_frames.empty());  // passes were timed and read back
  engine->gpu.device.wait_idle();
}

TEST_F(EngineTest, SteadyFramesWithTheChromeUploadAndAllocateNothing) {
  ChromeConfig chrome;
  // The chrome intro starts at 0.6 s and runs 1.2 s, so it ends at 1.8 s, inside the warm-up at
  // 0.1 s per frame.
  chrome.intro = {.started = std::nullopt, .curve = kEase, .delay = 0.6f, .duration = 1.2f, .starting_opacity = 0.01f};
  chrome.items = {{.label = "studio@vorlaxo.example", .address = "mailto:studio@vorlaxo.example"}};
  chrome.logo = ChromeLogo{.link = "https://vorlaxo.example/", .svg = *find_asset("vorlaxo.svg")};
  chrome.font = *find_asset("fonts/Inter.ttf");
  chrome.font_weight = 400.0f;
  config_.chrome = chrome;
  config_.intro_veil = IntroVeilConfig{};
  RuntimeSettings bench;
  bench.mode = RunKind::Bench;
  bench.intro_veil = VeilTimes{};
  auto engine = make_with(
      bench, [](AppInit&) { return std::make_unique<OverlayApp>(); }, /*validate=*/false);
  ASSERT_TRUE(engine->overlay->chrome.has_value());
  CountingTarget target(false);
  target.view = target_view(*engine);
  // 2.5 s of warm-up lets the veil and the chrome's intro finish.
  constexpr int kWarmUp = 25, kMeasured = 16;
  gpu::SubmissionIndex previous = 0;
  for (int i = 0; i < kWarmUp + kMeasured; ++i) {
    if (i == kWarmUp) engine->restart_stats();
    engine->update(i / 10.0, i ? 0.1f : 0.0f);
    const gpu::SubmissionIndex submitted = engine->render(target).submission;
    engine->record_stats(Clock::now(), 1.0, 0.0);
    if (previous != 0) engine->gpu.device.wait_for(previous);
    previous = submitted;
    // Once the warm-up is over, no frame writes instances, band or curve bytes, or uniforms.
    if (i >= kWarmUp) {
      const OverlayUploadStats& uploads = engine->overlay->upload_stats();
      EXPECT_EQ(uploads.instances_written, 0u) << "frame " << i;
      EXPECT_EQ(uploads.band_bytes + uploads.curve_bytes, 0u) << "frame " << i;
      EXPECT_EQ(uploads.uniform_writes, 0u) << "frame " << i;
    }
  }
  EXPECT_GT(engine->overlay->instances().size(), 20u);  // logo, text and bars are drawn
  ASSERT_EQ(engine->stats->update_allocations.size(), static_cast<size_t>(kMeasured));
  for (int i = 0; i < kMeasured; ++i) {
    EXPECT_EQ(engine->stats->update_allocations[i], 0.0) << "frame " << kWarmUp + i;
    EXPECT_EQ(engine->stats->render_allocations[i], 0.0) << "frame " << kWarmUp + i;
  }
  engine->gpu.device.wait_idle();
}

TEST_F(EngineTest, ReducedMotionFollowsTheSharedFlagWhenNotForced) {
  forced_reduced_motion = 0;
  auto engine = make(RuntimeSettings{});
  // With the forced value at 0, each update reads the shared flag, so a stored value shows on the
  // next frame.
  engine->window.reduced_motion->store(true);
  engine->update(0.0, 0.0f);
  engine->window.reduced_motion->store(false);
  engine->update(0.1, 0.1f);
  EXPECT_EQ(seen.reduced[0], 1);
  EXPECT_EQ(seen.reduced[1], 0);
}

}  // namespace
}  // namespace tessarin
