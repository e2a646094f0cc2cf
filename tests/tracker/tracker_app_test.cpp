// The tracker inside the running App on the software driver: a focused project's cassette gets
// its pattern, its picture and, with a clip, the decoded video inside the feature frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <tessarin/gpu_testing.hpp>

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
  explicit TextureTarget(tessarin::GpuContext& gpu) {
    texture_ = gpu.device.create_texture({.label = "test-target", .size = {320, 200, 1},
                                          .format = gpu.surface_format,
                                          .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    view_ = texture_.create_view();
  }
  std::optional<tessarin::AcquiredTarget> acquire(tessarin::GpuContext&) override {
    return tessarin::AcquiredTarget{.view = view_};
  }
  void finish(gpu::CommandEncoder&, tessarin::AcquiredTarget&) override {}

 private:
  gpu::Texture texture_;
  gpu::TextureView view_;
};

class TrackerApp : public testing::Test {
 protected:
  void SetUp() override {
    auto created = tessarin::GpuContext::create({.linear_output = true}, std::nullopt,
                                                tessarin::gpu::testing::validating_instance());
    ASSERT_TRUE(created.ok()) << created.error();
    settings_.mode = tessarin::RunKind::Capture;
    settings_.app_config = &config_;
    settings_.run_options = &options_;
    settings_.reduced_motion = 0;
    settings_.intro_veil.reset();
    const tessarin::RenderMetrics metrics{.logical_width = 320, .logical_height = 200, .pixel_width = 320,
                                          .pixel_height = 200, .render_scale = 1.0f};
    engine_ = tessarin::Engine::create(settings_, std::move(created.value().context), metrics, std::nullopt, true,
                                       make_app);
    ASSERT_NE(engine_, nullptr);
    app_ = dynamic_cast<App*>(engine_->app.get());
    ASSERT_NE(app_, nullptr);
    target_ = std::make_unique<TextureTarget>(engine_->gpu);
  }
  void frame() {
    engine_->update(static_cast<double>(frames_) / 60.0, frames_ == 0 ? 0.0f : 1.0f / 60.0f);
    engine_->render(*target_);
    ++frames_;
  }
  std::size_t count_kind(std::uint32_t kind) const {
    const auto& list = app_->painter().instances;
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [&](const PainterInstance& i) { return i.kind[0] == kind; }));
  }
  // The first project whose clip is (or is not) embedded and that has a picture.
  std::optional<std::uint64_t> project_with(bool clip) const {
    const MediaSources& sources = app_->media().sources;
    for (std::uint64_t k = 0; k < sources.pictures.size() && k < sources.videos.size(); ++k) {
      if (sources.pictures[k] && sources.videos[k].has_value() == clip) return k;
    }
    return std::nullopt;
  }
  void focus(std::uint64_t project) {
    frame();
    engine_->overlay->focused = static_cast<std::uint32_t>(row_id_base + project);
    frame();
  }

  tessarin::AppConfig config_;
  tessarin::RunOptions options_{.mode = tessarin::CaptureMode{.path = "unused.png", .at = 0.1}};
  tessarin::RuntimeSettings settings_;
  std::unique_ptr<tessarin::Engine> engine_;
  std::unique_ptr<TextureTarget> target_;
  App* app_ = nullptr;
  std::uint64_t frames_ = 0;
};

TEST_F(TrackerApp, AFocusedProjectWithAPictureShowsItsStillInTheFeatures) {
  const auto project = project_with(false);
  ASSERT_TRUE(project);
  focus(*project);
  ASSERT_TRUE(app_->tracker().pattern);
  EXPECT_EQ(app_->tracker().pattern->project, *project);
  // Offscreen the frame waits for the still: it is resident from the pattern's first frame on.
  ASSERT_TRUE(app_->media().still_slot(*project));
  // The focused cassette is also the hover pick, and the pattern is the focused box's.
  const TowerControl& tower = app_->tower_control();
  ASSERT_TRUE(tower.focus);
  EXPECT_EQ(tower.hover_pick, tower.focus);
  EXPECT_EQ(app_->tracker().pattern->box, tower.focus->box_index);
  for (int i = 0; i < 90; ++i) frame();
  EXPECT_EQ(app_->tracker().pattern->project, *project);  // kept while focused
  EXPECT_EQ(count_kind(KIND_VIDEO) + count_kind(KIND_VIDEO_PIXELS), 0u);
  for (const TrackedFeature& f : app_->tracker().pattern->features) EXPECT_EQ(f.shown, 1);
  // Content kinds switch every few seconds: within a few switches some feature shows the still.
  const auto& list = app_->painter().instances;
  const auto is_still = [](const PainterInstance& i) { return i.kind[0] == KIND_STILL; };
  for (int i = 0; i < 300 && std::none_of(list.begin(), list.end(), is_still); ++i) frame();
  const auto still = std::find_if(list.begin(), list.end(), is_still);
  ASSERT_NE(still, list.end());
  EXPECT_EQ(still->kind[1], *app_->media().still_slot(*project));
  EXPECT_GT(count_kind(KIND_SPOTLIGHT), 0u);
}

TEST_F(TrackerApp, AFocusedProjectWithAClipShowsItsDecodedFrames) {
  const auto project = project_with(true);
  ASSERT_TRUE(project);
  focus(*project);
  ASSERT_TRUE(app_->tracker().pattern);
  // The clip opens on a worker and decodes on its own thread: wait (bounded) for its first frame.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (app_->media().video_project != project && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    frame();
  }
  ASSERT_EQ(app_->media().video_project, project);
  // Content kinds switch every few seconds; within a few switches some feature shows the clip.
  std::size_t video = 0;
  for (int i = 0; i < 600 && video == 0; ++i) {
    frame();
    video = count_kind(KIND_VIDEO) + count_kind(KIND_VIDEO_PIXELS);
  }
  EXPECT_GT(video, 0u);
  EXPECT_EQ(count_kind(KIND_STILL) + count_kind(KIND_PIXELS), 0u);  // the clip replaces the still
}

}  // namespace
}  // namespace portfolio
