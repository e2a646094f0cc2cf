// The App's frame update driven by the engine on the software driver: a drag turns the tower and
// a release flings it, the keyboard focus on a row turns the tower to that project, and warmed-up
// frames with the pointer moving and the list drawn allocate nothing on the main thread.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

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

constexpr float kWidth = 320.0f, kHeight = 200.0f;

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

class AppInteraction : public testing::Test {
 protected:
  // The validation layer allocates through this program's operator new: the allocation test
  // goes without it.
  void make(tessarin::RunKind kind, bool validate = true) {
    auto created = tessarin::GpuContext::create({.linear_output = true}, std::nullopt,
                                                validate ? tessarin::gpu::testing::validating_instance()
                                                         : gpu::InstanceDescriptor{});
    ASSERT_TRUE(created.ok()) << created.error();
    settings_.mode = kind;
    settings_.app_config = &config_;
    settings_.run_options = &options_;
    settings_.reduced_motion = 0;
    settings_.intro_veil.reset();
    const tessarin::RenderMetrics metrics{.logical_width = kWidth, .logical_height = kHeight,
                                          .pixel_width = 320, .pixel_height = 200, .render_scale = 1.0f};
    engine_ = tessarin::Engine::create(settings_, std::move(created.value().context), metrics, std::nullopt, true,
                                       make_app);
    ASSERT_NE(engine_, nullptr);
    app_ = dynamic_cast<App*>(engine_->app.get());
    ASSERT_NE(app_, nullptr);
    target_ = std::make_unique<TextureTarget>(engine_->gpu);
  }
  void frame() {
    const double t = static_cast<double>(frames_) / 60.0;
    engine_->update(t, frames_ == 0 ? 0.0f : 1.0f / 60.0f);
    engine_->render(*target_);
    ++frames_;
  }
  double now() const { return static_cast<double>(frames_) / 60.0; }

  tessarin::AppConfig config_;
  tessarin::RunOptions options_{.mode = tessarin::CaptureMode{.path = "unused.png", .at = 0.1}};
  tessarin::RuntimeSettings settings_;
  std::unique_ptr<tessarin::Engine> engine_;
  std::unique_ptr<TextureTarget> target_;
  App* app_ = nullptr;
  std::uint64_t frames_ = 0;
};

TEST_F(AppInteraction, ADragTurnsTheTowerAndTheReleaseFlingsIt) {
  make(tessarin::RunKind::Capture);
  engine_->input.pointer_moved(100.0f, 100.0f, now());
  frame();
  EXPECT_EQ(engine_->window.cursor, tessarin::Cursor::None);  // the app draws its own reticle
  EXPECT_FALSE(app_->pick_candidates().empty());
  engine_->input.button(tessarin::PointerButton::Primary, true, now());
  frame();
  const float before = app_->tower_control().yaw;
  for (int i = 1; i <= 4; ++i) {
    engine_->input.pointer_moved(100.0f + 20.0f * static_cast<float>(i), 100.0f, now());
    frame();
  }
  EXPECT_EQ(app_->tower_control().dragging, 1);
  EXPECT_NEAR(app_->tower_control().yaw - before, 80.0f / kWidth * drag_yaw_per_width, 1e-4f);
  engine_->input.button(tessarin::PointerButton::Primary, false, now());
  frame();
  EXPECT_EQ(app_->tower_control().dragging, 0);
  EXPECT_GT(app_->tower_control().velocity, 2.0f * 0.85f);  // flung well beyond the idle spin
  // The sound switched on at the first release.
  EXPECT_EQ(app_->sound_controls().sound_on, 1);
}

TEST_F(AppInteraction, TheKeyboardFocusOnARowTurnsTheTowerToItsProject) {
  make(tessarin::RunKind::Capture);
  frame();
  // Free, the tower spins at 0.85 rad/s, under reduced motion at 0.35 x 0.85.
  engine_->window.reduced_motion_forced = 1;
  frame();
  EXPECT_NEAR(app_->tower_control().velocity, 0.35f * 0.85f, 1e-5f);
  const float spun = app_->tower_control().yaw;
  frame();
  EXPECT_NEAR(app_->tower_control().yaw - spun, 0.35f * 0.85f / 60.0f, 1e-5f);
  engine_->window.reduced_motion_forced = 0;
  // Without a selection "ArrowUp" lifts the tower by 0.4 and a wheel line up by 0.124.
  const float lifted = app_->tower_control().height_target;
  engine_->input.key(tessarin::Key::named_key("ArrowUp"), true, false, std::nullopt);
  frame();
  EXPECT_NEAR(app_->tower_control().height_target - lifted, 0.4f, 1e-5f);
  engine_->input.key(tessarin::Key::named_key("ArrowUp"), false, false, std::nullopt);
  engine_->input.wheel_lines(0.0f, 1.0f);
  frame();
  EXPECT_NEAR(app_->tower_control().height_target - lifted, 0.524f, 1e-5f);

  engine_->overlay->focused = row_id_base + 4;
  frame();
  ASSERT_EQ(app_->project_list().selection, 4u);
  ASSERT_TRUE(app_->tower_control().focus);
  const PileBox& box = app_->pile().boxes[app_->tower_control().focus->box_index];
  EXPECT_EQ(box.project_index, 4u);
  for (int i = 0; i < 150; ++i) frame();
  // The box's direction around the axis, turned by the yaw, points at the camera (+z).
  const float a = std::atan2(static_cast<float>(box.box.centre.x), static_cast<float>(box.box.centre.z));
  EXPECT_NEAR(std::remainder(a + app_->tower_control().yaw, 2.0f * std::numbers::pi_v<float>), 0.0f, 1e-2f);
  EXPECT_NEAR(app_->tower_control().height,
              static_cast<float>(app_->tower_control().focus->copy_offset + box.height), 1e-2f);
  // The list text of the selected row sits at the fixed place.
  EXPECT_NEAR(app_->project_list().scroll.value(engine_->t), 132.0f - 22.0f * 4.0f, 1e-3f);
  // With a selection the arrows walk the list; the height goes to the selected cassette alone.
  engine_->input.key(tessarin::Key::named_key("ArrowDown"), true, false, std::nullopt);
  frame();
  engine_->input.key(tessarin::Key::named_key("ArrowDown"), false, false, std::nullopt);
  ASSERT_EQ(app_->project_list().selection, 5u);
  const TowerControl& tower = app_->tower_control();
  ASSERT_TRUE(tower.focus);
  const PileBox& next = app_->pile().boxes[tower.focus->box_index];
  EXPECT_EQ(next.project_index, 5u);
  EXPECT_NEAR(tower.height_target, static_cast<float>(tower.focus->copy_offset + next.height), 1e-5f);
  // Escape clears the focus: the selection goes and the tower spins freely again.
  engine_->overlay->focused.reset();
  frame();
  EXPECT_FALSE(app_->project_list().selection);
  EXPECT_FALSE(app_->tower_control().focus);
  // With the pointer away, the cassette that was focused is no longer hovered or presented; over
  // the middle of the tower the pointer picks a cassette, which the tracker presents.
  EXPECT_FALSE(app_->tower_control().hover_pick);
  EXPECT_FALSE(app_->tracker().pattern);
  engine_->input.pointer_moved(160.0f, 110.0f, now());
  frame();
  ASSERT_TRUE(app_->tower_control().hover_pick);
  ASSERT_TRUE(app_->tracker().pattern);
  EXPECT_EQ(app_->tracker().pattern->box, app_->tower_control().hover_pick->box_index);
  // The labels arrived long ago: the app said its first picture is complete, and the intro began.
  EXPECT_EQ(engine_->window.ready, 1);
  EXPECT_EQ(engine_->intro_started, 1);
}

TEST_F(AppInteraction, WarmedUpFramesWithThePointerMovingAndTheListDrawnAllocateNothing) {
  make(tessarin::RunKind::Bench, /*validate=*/false);
  ASSERT_TRUE(engine_->stats.has_value());
  constexpr int kWarmUp = 90, kMeasured = 36;
  for (int i = 0; i < kWarmUp + kMeasured; ++i) {
    if (i == 2) engine_->overlay->focused = row_id_base + 1;  // the list shows
    if (i == kWarmUp) engine_->restart_stats();
    const float x = 300.0f - 2.0f * static_cast<float>(i);
    engine_->input.pointer_moved(x, 40.0f + static_cast<float>(i), now());
    frame();
    engine_->record_stats(tessarin::Clock::now(), 1.0, 0.0);
    engine_->gpu.device.wait_idle();
  }
  ASSERT_TRUE(app_->project_list().selection);
  EXPECT_EQ(*app_->project_list().selection, 1u);
  ASSERT_EQ(engine_->stats->update_allocations.size(), static_cast<std::size_t>(kMeasured));
  for (int i = 0; i < kMeasured; ++i) {
    EXPECT_EQ(engine_->stats->update_allocations[i], 0.0) << "frame " << kWarmUp + i;
    EXPECT_EQ(engine_->stats->render_allocations[i], 0.0) << "frame " << kWarmUp + i;
  }
}

}  // namespace
}  // namespace portfolio
