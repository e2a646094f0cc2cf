// Window surfaces under Xvfb: SDL makes the X11 window, the layer makes the surface from its
// handles. Run through the with-xvfb wrapper.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>

#include "gpu/gpu_context.hpp"
#include <tessarin/gpu_testing.hpp>

#include "window_handles.hpp"

namespace gpu_tests {
namespace {
namespace gpu = tessarin::gpu;

// Each test gets a 64 by 48 SDL window and its X11 surface source; a window that is not X11 stops
// the test in SetUp.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("gpu-surface-test", 0, 0, 64, 48, SDL_WINDOW_VULKAN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    std::optional<gpu::SurfaceSource> source = window_source(window_);
    ASSERT_TRUE(source.has_value()) << "not an X11 window";
    source_ = *source;
  }
  void TearDown() override {
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  // Builds a validating context with the window's surface. The seams go to the instance, so a test
  // can change what the surface reports.
  tessarin::GpuContext::Created context(gpu::TestingSeams seams = {}) {
    auto created = tessarin::GpuContext::create({}, source_, gpu::testing::validating_instance(std::move(seams)));
    EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error());
    return std::move(created.value());
  }

  // One frame: acquire, clear, submit, present. Returns the acquire status.
  static gpu::SurfaceStatus frame(tessarin::GpuContext& ctx, gpu::Surface& surface, double shade) {
    gpu::SurfaceTexture st = surface.get_current_texture();
    // Only Success and Suboptimal give a texture to draw into; any other status returns at once,
    // with nothing submitted or presented.
    if (st.status != gpu::SurfaceStatus::Success && st.status != gpu::SurfaceStatus::Suboptimal) return st.status;
    gpu::CommandEncoder encoder = ctx.device.create_command_encoder({.label = "frame"});
    const gpu::RenderPassColorAttachment color{.view = st.texture.create_view(), .clear_value = {shade, 0, 0, 1}};
    encoder.begin_render_pass({.label = "frame", .color_attachments = {&color, 1}}).end();
    ctx.queue.submit(encoder.finish());
    surface.present();
    return st.status;
  }

  SDL_Window* window_ = nullptr;
  gpu::SurfaceSource source_;
};

// Each offered present mode is configured at the window's 64 by 48 size and presents four frames;
// every uncaptured device error is both a test failure and counted.
TEST_F(Window, SurfaceReportsFormatsModesAndPresentsInEveryOfferedMode) {
  auto created = context();
  ASSERT_TRUE(created.surface.has_value());
  gpu::Surface surface = *created.surface;
  tessarin::GpuContext& ctx = created.context;
  const gpu::SurfaceCapabilities caps = surface.get_capabilities(ctx.adapter);
  ASSERT_FALSE(caps.formats.empty());
  // The context's format must be among those offered and is expected to be Bgra8Unorm, and Fifo
  // must be offered.
  EXPECT_NE(std::find(caps.formats.begin(), caps.formats.end(), ctx.surface_format), caps.formats.end());
  EXPECT_EQ(ctx.surface_format, gpu::TextureFormat::Bgra8Unorm);
  ASSERT_NE(std::find(caps.present_modes.begin(), caps.present_modes.end(), gpu::PresentMode::Fifo),
            caps.present_modes.end());
  EXPECT_FALSE(caps.alpha_modes.empty());
  int errors = 0;
  ctx.device.set_uncaptured_error_callback([&](gpu::ErrorType, std::string_view m) {
    ADD_FAILURE() << m;
    ++errors;
  });
  for (gpu::PresentMode mode : caps.present_modes) {
    surface.configure({.device = ctx.device, .format = ctx.surface_format, .width = 64, .height = 48,
                       .present_mode = mode, .desired_maximum_frame_latency = 2});
    for (int i = 0; i < 4; ++i) {
      const gpu::SurfaceStatus status = frame(ctx, surface, i / 4.0);
      EXPECT_TRUE(status == gpu::SurfaceStatus::Success || status == gpu::SurfaceStatus::Suboptimal)
          << gpu::to_string(mode) << ": " << gpu::to_string(status);
    }
  }
  // A discarded image: the next request still succeeds.
  gpu::SurfaceTexture held = surface.get_current_texture();
  ASSERT_EQ(held.status, gpu::SurfaceStatus::Success);
  // Discarding an acquired texture without presenting it must leave the surface usable: the next
  // frame expects exactly Success, not Suboptimal.
  surface.discard_current_texture();
  EXPECT_EQ(frame(ctx, surface, 1.0), gpu::SurfaceStatus::Success);
  // Drains the submitted frames before the error count is read.
  ctx.device.wait_idle();
  EXPECT_EQ(errors, 0);
}

TEST_F(Window, AHiddenPresentModeIsNotOfferedAndConfiguringItIsReported) {
  // The seam hides Mailbox and Immediate, so the capabilities must list neither of them.
  auto created = context({.hidden_present_modes = {gpu::PresentMode::Mailbox, gpu::PresentMode::Immediate}});
  gpu::Surface surface = *created.surface;
  tessarin::GpuContext& ctx = created.context;
  const gpu::SurfaceCapabilities caps = surface.get_capabilities(ctx.adapter);
  EXPECT_EQ(std::count(caps.present_modes.begin(), caps.present_modes.end(), gpu::PresentMode::Mailbox), 0);
  EXPECT_EQ(std::count(caps.present_modes.begin(), caps.present_modes.end(), gpu::PresentMode::Immediate), 0);
  std::vector<std::string> errors;
  ctx.device.set_uncaptured_error_callback([&](gpu::ErrorType, std::string_view m) { errors.emplace_back(m); });
  surface.configure({.device = ctx.device, .format = ctx.surface_format, .width = 64, .height = 48,
                     .present_mode = gpu::PresentMode::Mailbox});
  // The error is checked right after configure with no wait, so it must arrive during that call,
  // with exactly this message.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "surface configuration: present mode Mailbox is not offered");
  // Configuring again without a present mode must raise nothing more: the count stays at one after
  // a full frame.
  surface.configure({.device = ctx.device, .format = ctx.surface_format, .width = 64, .height = 48});
  EXPECT_EQ(frame(ctx, surface, 0.5), gpu::SurfaceStatus::Success);
  ctx.device.wait_idle();
  EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
}  // namespace gpu_tests
