/*
 * Checks the chrome shader's binding table against its SPIR-V and tests how overlay rectangles are
 * shaded by rendering them offscreen. The render helper uploads the frame's instances, clears a 32
 * x 32 target to opaque black, records one pass, waits for it and reads back each pixel's green
 * byte. Each test therefore calls begin_frame and pushes instances before calling render.
 */
#include "overlay/chrome_program.hpp"
#include "overlay_fixture.hpp"

namespace tessarin {
namespace {

TEST(ChromeProgram, BindingTableMatchesTheSpirv) {
  // The checker returns a vector of messages, and an empty one is expected.
  EXPECT_EQ(gpu::testing::check_shader_source(kChromeProgram), std::vector<std::string>{});
}

// Renders this frame's instances into a 32 x 32 target of the context's format; returns green.
std::vector<int> render(Overlay& overlay, GpuContext& gpu) {
  // CopySrc is needed so read_texture can copy the target out once the pass is done.
  gpu::Texture target = gpu.device.create_texture(
      {.label = "test-shading", .size = {32, 32, 1}, .format = gpu.surface_format,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  // Uploading before encoding means the draw below reads this frame's instances.
  overlay.upload(gpu.queue);
  gpu::CommandEncoder encoder = gpu.device.create_command_encoder({.label = "test"});
  const gpu::RenderPassColorAttachment colour{.view = target.create_view(), .load_op = gpu::LoadOp::Clear,
                                              .store_op = gpu::StoreOp::Store, .clear_value = {0, 0, 0, 1}};
  gpu::RenderPassEncoder pass = encoder.begin_render_pass({.label = "final", .color_attachments = {&colour, 1}});
  overlay.draw(pass);
  pass.end();
  // Waiting on the submission makes sure the readback sees the finished pass.
  gpu.device.wait_for(gpu.queue.submit(encoder.finish()));
  const std::vector<std::byte> pixels = gpu::testing::read_texture(gpu.device, target);
  std::vector<int> green;
  // Each pixel is four bytes, so byte i * 4 + 1 is green; the index assumes 32 rows of 128 bytes
  // with no padding.
  for (std::size_t i = 0; i < 32 * 32; ++i) green.push_back(int(pixels[i * 4 + 1]));
  return green;
}

TEST(ChromeShading, RoundedOutlineAndFilledBox) {
  GpuContext& gpu = testing_overlay::shared_context();
  Overlay overlay(gpu);
  overlay.begin_frame(0.0, 0.0f, testing_overlay::metrics(32, 32), false, InputState());
  // A 24 x 24 outline of 2 px with corner radius 8 at (4, 4).
  overlay.push_instance(OverlayInstance{.rect = {4, 4, 24, 24}, .color = {1, 1, 1, 1},
                                        .data = {KIND_RECT, 0, 0, 0}, .shape = {8, 2, 0, 0}});
  const std::vector<int> outline = render(overlay, gpu);
  // Pixel (x, y) is element y * 32 + x in row-major order.
  auto at = [](const std::vector<int>& g, int x, int y) { return g[std::size_t(y) * 32 + x]; };
  EXPECT_EQ(at(outline, 16, 4), 255);   // top edge, first row
  EXPECT_EQ(at(outline, 16, 5), 255);   // second row of the border
  EXPECT_EQ(at(outline, 16, 7), 0);     // inside
  EXPECT_EQ(at(outline, 16, 16), 0);
  EXPECT_EQ(at(outline, 4, 4), 0);      // the corner is rounded away
  EXPECT_EQ(at(outline, 2, 16), 0);     // outside
  // A fresh frame holds only the second shape.
  overlay.begin_frame(0.0, 0.0f, testing_overlay::metrics(32, 32), false, InputState());
  // A border of 0 in shape[1] makes the same rounded box filled; white at alpha 0.5 over black
  // gives 0.5 * 255, about 128.
  overlay.push_instance(OverlayInstance{.rect = {4, 4, 24, 24}, .color = {1, 1, 1, 0.5f},
                                        .data = {KIND_RECT, 0, 0, 0}, .shape = {8, 0, 0, 0}});
  const std::vector<int> filled = render(overlay, gpu);
  EXPECT_NEAR(at(filled, 16, 16), 128, 1);  // premultiplied half alpha over black
  EXPECT_EQ(at(filled, 4, 4), 0);
}

TEST(ChromeShading, SrgbTargetsGetLinearColour) {
  // A separate context with validation is created here because the loop rewrites surface_format,
  // which the shared context must keep.
  auto created = GpuContext::create(GpuConfig{.linear_output = false}, std::nullopt,
                                    gpu::testing::validating_instance());
  ASSERT_TRUE(created.ok());
  GpuContext gpu = std::move(created.value().context);
  // The same mid-grey is drawn into a Unorm target and an sRGB target, and both must read back
  // near 128.
  for (const bool srgb : {false, true}) {
    gpu.surface_format = srgb ? gpu::TextureFormat::Rgba8UnormSrgb : gpu::TextureFormat::Rgba8Unorm;
    Overlay overlay(gpu);
    overlay.begin_frame(0.0, 0.0f, testing_overlay::metrics(32, 32), false, InputState());
    overlay.push_instance(OverlayInstance{.rect = {0, 0, 32, 32}, .color = {0.5f, 0.5f, 0.5f, 1.0f},
                                          .data = {KIND_RECT, 0, 0, 0}});
    const std::vector<int> green = render(overlay, gpu);
    // Unorm stores 0.5 as is; an sRGB target receives the linear value and encodes it back.
    EXPECT_NEAR(green[16 * 32 + 16], 128, 1) << srgb;
  }
  // All GPU work finishes before the locally owned context goes out of scope.
  gpu.device.wait_idle();
}

}  // namespace
}  // namespace tessarin
