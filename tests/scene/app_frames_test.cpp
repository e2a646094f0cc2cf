// The App driven by the engine on the software driver: construction, the first frames, and the
// upload rule of the uniform blocks.
#include <gtest/gtest.h>

#include <memory>

#include <tessarin/gpu_testing.hpp>

#include "classes/app.hpp"
#include "classes/scene_materials.hpp"
#include "engine.hpp"
#include "app_config.hpp"
#include "frame_target.hpp"
#include "options.hpp"
#include "gpu/gpu_context.hpp"
#include "runtime_settings.hpp"

namespace portfolio {
namespace {

class TextureTarget final : public tessarin::FrameTarget {
 public:
  TextureTarget(tessarin::GpuContext& gpu, std::uint32_t width, std::uint32_t height) {
    texture_ = gpu.device.create_texture({.label = "test-target", .size = {width, height, 1},
                                          .format = gpu.surface_format,
                                          .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  }
  std::optional<tessarin::AcquiredTarget> acquire(tessarin::GpuContext&) override {
    return tessarin::AcquiredTarget{.view = texture_.create_view()};
  }
  void finish(gpu::CommandEncoder&, tessarin::AcquiredTarget&) override {}
  gpu::Texture texture_;
};

TEST(AppFrames, DrawsTheTowerAndWritesUniformsOnlyOnChange) {
  auto created = tessarin::GpuContext::create({.linear_output = true}, std::nullopt,
                                              tessarin::gpu::testing::validating_instance());
  ASSERT_TRUE(created.ok()) << created.error();
  const tessarin::AppConfig config;
  const tessarin::RunOptions options{.mode = tessarin::CaptureMode{.path = "unused.png", .at = 0.1}};
  tessarin::RuntimeSettings settings;
  settings.mode = tessarin::RunKind::Capture;
  settings.app_config = &config;
  settings.run_options = &options;
  settings.intro_veil.reset();  // the veil would cover the first frames
  tessarin::RenderMetrics metrics{.logical_width = 160, .logical_height = 100, .pixel_width = 160,
                                  .pixel_height = 100, .render_scale = 1.0f};
  auto engine = tessarin::Engine::create(settings, std::move(created.value().context), metrics, std::nullopt,
                                         true, make_app);
  ASSERT_NE(engine, nullptr);
  auto* app = dynamic_cast<App*>(engine->app.get());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->render_size(), (Extent{160, 100}));
  EXPECT_EQ(app->scene_draws().pipelines.size(), 5u);
  EXPECT_EQ(app->scene_draws().draws.back().kind, static_cast<std::uint8_t>(MaterialKind::Shell));

  TextureTarget target(engine->gpu, 160, 100);
  // Two frames at the same time: nothing moves, so the scene block goes up once. The post block
  // carries the frame counter (the jitter seed) and so changes on every rendered frame.
  ASSERT_EQ(engine->update(0.0, 0.0f), tessarin::UpdateResult::Render);
  engine->render(target);
  EXPECT_EQ(app->scene_uniform_writes(), 1u);
  EXPECT_EQ(app->post_uniform_writes(), 1u);
  // The first frame reprojects onto itself: no motion.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(app->post_uniforms().reprojection(r, c), r == c ? 1.0f : 0.0f, 1e-4f);
  engine->update(0.0, 0.0f);
  engine->render(target);
  EXPECT_EQ(app->scene_uniform_writes(), 1u);
  EXPECT_EQ(app->post_uniform_writes(), 2u);
  EXPECT_EQ(app->frame_counter(), 2u);
  // The tower drew: some instances of every part are in view.
  for (const SceneDraw& draw : app->scene_draws().draws) EXPECT_GT(draw.instance_count, 0u) << int(draw.kind);
  // Time moves the tower: the scene block goes up again.
  engine->update(1.0 / 60.0, 1.0f / 60.0f);
  engine->render(target);
  EXPECT_EQ(app->scene_uniform_writes(), 2u);
  // A resize to the same size rebuilds nothing.
  const gpu::Texture depth = app->post_chain().targets.depth.texture;
  app->resize(engine->gpu, 160.2f, 99.8f);
  EXPECT_TRUE(app->post_chain().targets.depth.texture == depth);

  const auto pixels = tessarin::gpu::testing::read_texture(engine->gpu.device, target.texture_);
  std::uint64_t lit = 0;
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) lit += static_cast<std::uint8_t>(pixels[i + 1]) > 40 ? 1 : 0;
  EXPECT_GT(lit, pixels.size() / 4 / 20) << "the tower is not in the picture";
}

}  // namespace
}  // namespace portfolio
