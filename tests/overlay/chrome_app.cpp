// Test program: the program's configuration and chrome (with the about paragraph) over a
// cleared frame, windowed or offscreen like the program itself. Prints each keyboard-focus change
// ("focus 0x...") and quits after 30 s if nothing closed it first.
#include <cinttypes>
#include <cstdio>

#include "classes/chrome_texts.hpp"
#include "entry.hpp"
#include "run.hpp"
#include "clear_app.hpp"

namespace {

class ChromeApp final : public tessarin::Application {
 public:
  void resize(tessarin::GpuContext&, float, float) override {}
  void update(tessarin::FrameContext& frame) override {
    frame.window.ready = 1;
    if (frame.overlay.focused != focused_) {
      focused_ = frame.overlay.focused;
      std::printf("focus 0x%08" PRIx32 "\n", focused_.value_or(0));
      std::fflush(stdout);
    }
    if (frame.t >= 30.0) frame.window.quit = 1;
  }
  void render(tessarin::RenderFrame& frame) override { clear_.render(frame); }

 private:
  std::optional<std::uint32_t> focused_;
  tessarin::testing::ClearApp clear_;
};

}  // namespace

int main() {
  const auto font = portfolio::require_asset("fonts/Inter.ttf");
  const auto logo = portfolio::require_asset("vorlaxo.svg");
  tessarin::AppConfig config = portfolio::make_app_config(font, logo);
  tessarin::run(config, [](tessarin::AppInit& init) -> std::unique_ptr<tessarin::Application> {
    portfolio::install_about_text(init.overlay);
    return std::make_unique<ChromeApp>();
  });
  return 0;
}
