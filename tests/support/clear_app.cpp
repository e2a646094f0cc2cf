/*
 * Implements the minimal test app: update marks the window ready, and render clears the acquired
 * target to one colour in a pass named "final", draws the overlay into it and ends the pass.
 */
#include "clear_app.hpp"

namespace tessarin::testing {

void ClearApp::update(FrameContext& frame) { frame.window.ready = 1; }

void ClearApp::render(RenderFrame& frame) {
  // When no target can be acquired, the frame draws nothing.
  if (!frame.encoder.acquire_target()) return;
  const gpu::RenderPassColorAttachment colour{
      .view = frame.encoder.target_view(),
      .load_op = gpu::LoadOp::Clear,
      .store_op = gpu::StoreOp::Store,
      .clear_value = {0.09, 0.11, 0.16, 1.0}};
  gpu::RenderPassEncoder pass = frame.encoder.encoder().begin_render_pass(
      {.label = "final",
       .color_attachments = {&colour, 1},
       .timestamp_writes = frame.timer ? frame.timer->begin_pass("final") : std::nullopt});
  frame.overlay.draw(pass);
  pass.end();
}

std::unique_ptr<Application> make_clear_app(AppInit&) { return std::make_unique<ClearApp>(); }

}  // namespace tessarin::testing
