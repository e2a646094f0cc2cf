// A minimal application for the framework's tests: it signals readiness on its first frame and
// clears the frame to one colour with the overlay drawn on top, so windows and captures show that
// frames arrive without building the scene.
#pragma once

#include <memory>

#include "engine.hpp"

namespace tessarin::testing {

class ClearApp final : public Application {
 public:
  void resize(GpuContext&, float, float) override {}
  void update(FrameContext& frame) override;
  void render(RenderFrame& frame) override;
};

std::unique_ptr<Application> make_clear_app(AppInit& init);

}  // namespace tessarin::testing
