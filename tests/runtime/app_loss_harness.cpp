// Test program: the real app in the windowed run, with device losses injected through the GPU
// layer's test seams and the Khronos validation layer on.
//   once   loses the device on the first app's 5th frame;
//   three  loses it on the 5th frame of each of the first three apps (three losses in a row);
//   retry  loses it once, then finds no adapter for the next two rebuild attempts.
// The last app quits once it has rendered 20 frames; the program then prints what it saw.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <tessarin/gpu.hpp>

#include "classes/app.hpp"
#include "entry.hpp"
#include "options.hpp"
#include "run.hpp"
#include "runner.hpp"

namespace {

int g_apps = 0;
int g_losses_left = 0;
int g_refusals_per_loss = 0;
int g_refusals_left = 0;
int g_refusals = 0;
int g_last_rendered = 0;
int g_validation_messages = 0;

// The real app, counted, with the loss injected from inside its update.
class LosingApp final : public tessarin::Application {
 public:
  LosingApp(std::unique_ptr<tessarin::Application> app, int index) : app_(std::move(app)), index_(index) {}
  void resize(tessarin::GpuContext& gpu, float width, float height) override { app_->resize(gpu, width, height); }
  void update(tessarin::FrameContext& frame) override {
    app_->update(frame);
    ++frames_;
    if (g_losses_left > 0 && frames_ == 5) {
      --g_losses_left;
      g_refusals_left = g_refusals_per_loss;
      tessarin::gpu::testing::inject_device_loss(frame.gpu.device, "injected by the test");
    }
    if ((g_losses_left == 0 && rendered_ >= 20) || frames_ >= 3000) frame.window.quit = 1;
  }
  void render(tessarin::RenderFrame& frame) override {
    app_->render(frame);
    ++rendered_;
    g_last_rendered = rendered_;
  }

 private:
  std::unique_ptr<tessarin::Application> app_;
  int index_;
  int frames_ = 0;
  int rendered_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "once";
  g_losses_left = mode == "three" ? 3 : 1;
  g_refusals_per_loss = mode == "retry" ? 2 : 0;

  static tessarin::AppConfig config =
      portfolio::make_app_config(portfolio::require_asset("fonts/Inter.ttf"), portfolio::require_asset("vorlaxo.svg"));
  static const tessarin::RunOptions options = tessarin::read_process_run_options(config);
  tessarin::RuntimeSettings settings = tessarin::runtime_settings(config, options, false);
  settings.window_size = {320.0f, 200.0f};
  settings.reduced_motion = 1;  // no desktop-settings watcher here

  tessarin::gpu::InstanceDescriptor instance;
  instance.validation_message_callback = [](std::string_view message) {
    ++g_validation_messages;
    std::fprintf(stderr, "validation: %.*s\n", static_cast<int>(message.size()), message.data());
  };
  instance.testing.adapters_unavailable = [] {
    if (g_refusals_left == 0) return false;
    --g_refusals_left;
    ++g_refusals;
    return true;
  };
  tessarin::run_windowed(settings, [](tessarin::AppInit& init) {
    return std::make_unique<LosingApp>(portfolio::make_app(init), ++g_apps);
  }, instance);
  std::printf("apps made: %d\n", g_apps);
  std::printf("adapter refusals: %d\n", g_refusals);
  std::printf("frames rendered by the last app: %d\n", g_last_rendered);
  std::printf("validation messages: %d\n", g_validation_messages);
  return 0;
}
