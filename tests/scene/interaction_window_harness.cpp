// Test program: the portfolio's windowed run with the App wrapped in a probe that prints, one
// line each, the changes a windowed test checks: drags with how far they turned the tower and the
// speed they left it with, the height target, the list selection, the sound flag and the chrome's
// sound bars, and the number of project rows once ready. Closing the window ends it with status 0.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "app_config.hpp"
#include "classes/app.hpp"
#include "entry.hpp"
#include "run.hpp"

namespace {

class Probe final : public tessarin::Application {
 public:
  explicit Probe(std::unique_ptr<portfolio::App> app) : app_(std::move(app)) {}
  void resize(tessarin::GpuContext& gpu, float w, float h) override { app_->resize(gpu, w, h); }
  void render(tessarin::RenderFrame& frame) override { app_->render(frame); }
  void update(tessarin::FrameContext& frame) override {
    app_->update(frame);
    const portfolio::TowerControl& tower = app_->tower_control();
    if (tower.dragging != dragging_) {
      dragging_ = tower.dragging;
      if (dragging_ != 0) {
        drag_yaw_ = tower.yaw;
        say("drag start");
      } else {
        std::printf("drag end: turned %.3f, speed %.3f\n", tower.yaw - drag_yaw_, tower.velocity);
      }
    }
    if (tower.dragging == 0 && tower.height_target != height_target_) {
      std::printf("height target %.3f\n", tower.height_target);
    }
    height_target_ = tower.height_target;
    const std::optional<std::uint64_t> selection = app_->project_list().selection;
    if (selection != selection_) {
      selection_ = selection;
      if (selection) std::printf("selection %llu\n", static_cast<unsigned long long>(*selection));
      else say("selection none");
    }
    if (app_->sound_controls().sound_on != sound_) {
      sound_ = app_->sound_controls().sound_on;
      std::printf("sound %u\n", static_cast<unsigned>(sound_));
    }
    if (frame.overlay.chrome && frame.overlay.chrome->sound_on != bars_) {
      bars_ = frame.overlay.chrome->sound_on;
      std::printf("bars %u\n", static_cast<unsigned>(bars_));
    }
    if (frame.window.ready != 0 && !ready_) {
      ready_ = true;
      std::printf("rows %zu\n", app_->project_list().rows.size());
      say("ready");
    }
    std::fflush(stdout);
  }

 private:
  static void say(const char* line) { std::printf("%s\n", line); }
  std::unique_ptr<portfolio::App> app_;
  std::uint8_t dragging_ = 0;
  float drag_yaw_ = 0.0f;
  float height_target_ = 0.0f;
  std::optional<std::uint64_t> selection_;
  std::uint8_t sound_ = 0;
  std::uint8_t bars_ = 0;
  bool ready_ = false;
};

}  // namespace

int main() {
  const auto font = portfolio::require_asset("fonts/Inter.ttf");
  const auto logo = portfolio::require_asset("vorlaxo.svg");
  tessarin::AppConfig config = portfolio::make_app_config(font, logo);
  config.window_size = {1280.0f, 800.0f};
  tessarin::run(config, [](tessarin::AppInit& init) -> std::unique_ptr<tessarin::Application> {
    return std::make_unique<Probe>(portfolio::App::create(init));
  });
  return 0;
}
