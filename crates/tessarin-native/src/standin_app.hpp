// The application used until the real one is linked in: it signals readiness on its first frame
// and clears the frame to one colour, so windows and captures show that frames arrive.
#pragma once

#include <memory>

#include "engine.hpp"

namespace tessarin {

class StandinApp final : public Application {
 public:
  void resize(GpuContext&, float, float) override {}
  void update(FrameContext& frame) override;
  void render(RenderFrame& frame) override;
};

std::unique_ptr<Application> make_standin_app(AppInit& init);

}  // namespace tessarin
