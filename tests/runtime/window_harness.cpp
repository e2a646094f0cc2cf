// Test program: the windowed run with the GPU layer's test seams. "mailbox" asks for Mailbox on
// a surface that hides it; "loss" loses the device on frame 5; the app quits after 40 frames.
// "stats" runs with statistics on and quits 2.5 s after its first frame.
#include <cstdio>
#include <cstring>
#include <string>

#include <tessarin/gpu.hpp>

#include "app_config.hpp"
#include "options.hpp"
#include "runner.hpp"
#include "clear_app.hpp"

namespace {

int g_apps = 0;

class CountingApp final : public tessarin::Application {
 public:
  CountingApp(bool lose, bool timed) : lose_(lose), timed_(timed) { ++g_apps; }
  void resize(tessarin::GpuContext&, float, float) override {}
  void update(tessarin::FrameContext& frame) override {
    frame.window.ready = 1;
    ++frames_;
    if (lose_ && g_apps == 1 && frames_ == 5) {
      tessarin::gpu::testing::inject_device_loss(frame.gpu.device, "injected by the test");
    }
    // Timed from the first frame, so a slow start (pipelines compiled on a loaded machine) still
    // leaves 2.5 s of frames.
    if (frames_ == 1) first_t_ = frame.t;
    if (timed_ ? frame.t - first_t_ >= 2.5 : frames_ >= 40) frame.window.quit = 1;
  }
  void render(tessarin::RenderFrame& frame) override { clear_.render(frame); }

 private:
  bool lose_;
  bool timed_;
  int frames_ = 0;
  double first_t_ = 0.0;
  tessarin::testing::ClearApp clear_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool lose = argc > 1 && std::strcmp(argv[1], "loss") == 0;
  const bool mailbox = argc > 1 && std::strcmp(argv[1], "mailbox") == 0;
  const bool stats = argc > 1 && std::strcmp(argv[1], "stats") == 0;
  static tessarin::AppConfig config;
  static tessarin::RunOptions options;
  config.title = "tessarin harness";
  tessarin::RuntimeSettings settings;
  settings.title = config.title;
  settings.window_size = {320.0f, 200.0f};
  settings.present_mode = mailbox ? 2 : 0;
  settings.stats = stats ? 1 : 0;
  settings.reduced_motion = 1;  // no watcher thread needed here
  settings.app_config = &config;
  settings.run_options = &options;
  tessarin::gpu::InstanceDescriptor instance;
  if (mailbox) instance.testing.hidden_present_modes = {tessarin::gpu::PresentMode::Mailbox};
  tessarin::run_windowed(settings, [lose, stats](tessarin::AppInit&) { return std::make_unique<CountingApp>(lose, stats); },
                         instance);
  std::printf("apps made: %d\n", g_apps);
  return 0;
}
