// The painter and the media path inside the App, driven by the engine on the software driver:
// fonts arrive from their loader, a presented project's still becomes resident, and a steady
// frame that draws text and the still allocates nothing on the main thread and uploads no glyph.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <tessarin/gpu_testing.hpp>

#include "alloc_counter.hpp"
#include "app_config.hpp"
#include "classes/app.hpp"
#include "engine.hpp"
#include "frame_target.hpp"
#include "gpu/gpu_context.hpp"
#include "options.hpp"
#include "runtime_settings.hpp"

namespace portfolio {
namespace {

class TextureTarget final : public tessarin::FrameTarget {
 public:
  TextureTarget(tessarin::GpuContext& gpu, std::uint32_t width, std::uint32_t height) {
    texture_ = gpu.device.create_texture({.label = "test-target", .size = {width, height, 1},
                                          .format = gpu.surface_format,
                                          .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    view_ = texture_.create_view();
  }
  std::optional<tessarin::AcquiredTarget> acquire(tessarin::GpuContext&) override {
    return tessarin::AcquiredTarget{.view = view_};
  }
  void finish(gpu::CommandEncoder&, tessarin::AcquiredTarget&) override {}
  gpu::Texture texture_;
  gpu::TextureView view_;
};

TEST(AppPainter, SteadyTextAndStillFramesAllocateNothing) {
  auto created = tessarin::GpuContext::create({.linear_output = true}, std::nullopt);
  ASSERT_TRUE(created.ok()) << created.error();
  const tessarin::AppConfig config;
  const tessarin::RunOptions options{.mode = tessarin::CaptureMode{.path = "unused.png", .at = 0.1}};
  tessarin::RuntimeSettings settings;
  settings.mode = tessarin::RunKind::Capture;
  settings.app_config = &config;
  settings.run_options = &options;
  tessarin::RenderMetrics metrics{.logical_width = 160, .logical_height = 100, .pixel_width = 160,
                                  .pixel_height = 100, .render_scale = 1.0f};
  auto engine = tessarin::Engine::create(settings, std::move(created.value().context), metrics, std::nullopt,
                                         true, make_app);
  ASSERT_NE(engine, nullptr);
  auto* app = dynamic_cast<App*>(engine->app.get());
  ASSERT_NE(app, nullptr);
  EXPECT_GE(app->media_worker_count(), 1u);
  EXPECT_LE(app->media_worker_count(), 4u);
  TextureTarget target(engine->gpu, 160, 100);

  // The first project with a picture is the one shown.
  std::uint64_t shown = 0;
  while (shown < app->media().project_count() && !app->media().sources.pictures[shown]) ++shown;
  ASSERT_LT(shown, app->media().project_count());

  double t = 0.0;
  const auto frame = [&] {
    engine->update(t, 1.0f / 60.0f);
    app->media().request_still(shown);
    Painter& painter = app->painter();
    painter.text(0, "Project 01", 80, 20, 12, TEXT_CENTRE, ANCHOR_MIDDLE, {.on = 1, .colour = {0, 0, 0, 0.5f}});
    if (const auto slot = app->media().still_slot(shown)) painter.still({10, 40, 64, 36}, *slot, 1.0f);
    engine->render(target);
    engine->gpu.device.wait_idle();
    t += 1.0 / 60.0;
  };

  // Until the fonts, the still and every analysis have arrived (the workers run meanwhile).
  const auto settled = [&] {
    if (!app->painter().has_fonts() || !app->media().still_slot(shown)) return false;
    for (std::uint64_t k = 0; k < app->media().project_count(); ++k) {
      if (app->media().sources.pictures[k] && app->media().analyses[k].analysed == 0) return false;
    }
    return true;
  };
  for (int i = 0; i < 3000 && !settled(); ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(settled());
  for (int i = 0; i < 4; ++i) frame();  // glyphs rasterised and uploaded, buffers at size

  const std::uint64_t glyphs = app->glyph_uploads();
  EXPECT_GT(glyphs, 0u);
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t before = tessarin::thread_allocations();
    frame();
    EXPECT_EQ(tessarin::thread_allocations() - before, 0u) << "frame " << i;
    EXPECT_FALSE(app->painter().instances.empty());
  }
  EXPECT_EQ(app->glyph_uploads(), glyphs);
  EXPECT_EQ(app->painter().instances.back().kind[0], KIND_STILL);
}

}  // namespace
}  // namespace portfolio
