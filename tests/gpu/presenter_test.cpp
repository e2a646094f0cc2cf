// The presenter on a window surface under Xvfb: the capped render target follows the render
// size, the upscale pass stretches a capped frame onto the surface like a frame rendered at full
// size, and an acquire on a surface that changed size reconfigures it. Run through with-xvfb.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "gpu/gpu_context.hpp"
#include "presenter.hpp"
#include <tessarin/gpu_testing.hpp>

#include "programs.hpp"
#include "window_handles.hpp"

namespace gpu_tests {
namespace {
namespace gpu = tessarin::gpu;
using tessarin::AcquiredTarget;
using tessarin::Presenter;

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 200;

class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("presenter-test", 0, 0, kWidth, kHeight, SDL_WINDOW_VULKAN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    const std::optional<gpu::SurfaceSource> source = window_source(window_);
    ASSERT_TRUE(source.has_value()) << "not an X11 window";
    auto created = tessarin::GpuContext::create({}, *source, gpu::testing::validating_instance());
    ASSERT_TRUE(created.ok()) << (created.ok() ? "" : created.error());
    ASSERT_TRUE(created.value().surface.has_value());
    context_.emplace(std::move(created.value().context));
    presenter_.emplace(*context_, std::move(*created.value().surface), kWidth, kHeight, 2, 0);
    presenter_->retry = &retry_;
  }
  void TearDown() override {
    if (context_) context_->device.wait_idle();
    presenter_.reset();
    context_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  // A frame whose final pass only clears the target; returns the target's view.
  gpu::TextureView clear_frame() {
    std::optional<AcquiredTarget> target = presenter_->acquire(*context_);
    EXPECT_TRUE(target.has_value());
    if (!target) return {};
    gpu::CommandEncoder encoder = context_->device.create_command_encoder({.label = "frame"});
    const gpu::RenderPassColorAttachment colour{.view = target->view, .clear_value = {0.2, 0.4, 0.6, 1}};
    encoder.begin_render_pass({.label = "frame", .color_attachments = {&colour, 1}}).end();
    presenter_->finish(encoder, *target);
    context_->queue.submit(encoder.finish());
    presenter_->present();
    return target->view;
  }

  // Draws a smooth picture: one triangle with a colour per corner over most of the target.
  void draw_picture(gpu::CommandEncoder& encoder, const gpu::TextureView& view) {
    if (!pipeline_) {
      const float vertices[] = {-0.9f, -0.9f, 1, 0, 0, 1, 0.9f, -0.7f, 0, 1, 0, 1, -0.2f, 0.95f, 0, 0, 1, 1};
      vertices_ = context_->device.create_buffer_init(
          {.label = "picture", .contents = std::as_bytes(std::span(vertices)), .usage = gpu::BufferUsage::Vertex});
      gpu::ShaderModule module = context_->device.create_shader_module({.source = kTriangle});
      const gpu::VertexAttribute attributes[] = {{gpu::VertexFormat::Float32x2, 0, 0},
                                                 {gpu::VertexFormat::Float32x4, 8, 1}};
      const gpu::VertexBufferLayout layout{.array_stride = 24, .attributes = attributes};
      const gpu::ColorTargetState target{.format = context_->surface_format};
      pipeline_ = context_->device.create_render_pipeline(
          {.label = "picture",
           .vertex = {.module = module, .entry_point = "vs", .buffers = {&layout, 1}},
           .fragment = gpu::FragmentState{.module = module, .entry_point = "fs", .targets = {&target, 1}}});
    }
    const gpu::RenderPassColorAttachment colour{.view = view, .clear_value = {0.1, 0.1, 0.1, 1}};
    gpu::RenderPassEncoder pass = encoder.begin_render_pass({.label = "picture", .color_attachments = {&colour, 1}});
    pass.set_pipeline(pipeline_);
    pass.set_vertex_buffer(0, vertices_);
    pass.draw(3);
    pass.end();
  }

  gpu::Texture readable(std::uint32_t width, std::uint32_t height) {
    return context_->device.create_texture(
        {.label = "readable", .size = {width, height, 1}, .format = context_->surface_format,
         .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  }

  std::vector<std::uint8_t> read(const gpu::Texture& texture, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t pitch = (std::uint64_t{width} * 4 + 255) / 256 * 256;
    gpu::Buffer buffer = context_->device.create_buffer(
        {.label = "read", .size = pitch * height, .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    gpu::CommandEncoder encoder = context_->device.create_command_encoder({.label = "read"});
    encoder.copy_texture_to_buffer(
        {.texture = texture},
        {.buffer = buffer, .layout = {.bytes_per_row = static_cast<std::uint32_t>(pitch), .rows_per_image = height}},
        {width, height, 1});
    context_->queue.submit(encoder.finish());
    bool mapped = false;
    buffer.map_async(gpu::MapMode::Read, 0, gpu::kWholeSize,
                     [&mapped](gpu::MapAsyncStatus s) { mapped = s == gpu::MapAsyncStatus::Success; });
    context_->device.wait_idle();
    std::vector<std::uint8_t> out;
    if (!mapped) return out;
    const auto bytes = buffer.get_const_mapped_range();
    for (std::uint32_t y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const std::uint8_t*>(bytes.data()) + y * pitch;
      out.insert(out.end(), row, row + std::size_t{width} * 4);
    }
    buffer.unmap();
    return out;
  }

  SDL_Window* window_ = nullptr;
  std::optional<tessarin::GpuContext> context_;
  std::optional<Presenter> presenter_;
  std::uint8_t retry_ = 0;
  gpu::RenderPipeline pipeline_;
  gpu::Buffer vertices_;
};

TEST_F(PresenterTest, CappedTargetFollowsTheRenderSize) {
  EXPECT_FALSE(presenter_->has_capped_target());
  const gpu::TextureView direct = clear_frame();  // straight into the surface texture
  presenter_->set_render_size(*context_, kWidth / 2, kHeight / 2);
  ASSERT_TRUE(presenter_->has_capped_target());
  const gpu::TextureView capped = clear_frame();
  EXPECT_FALSE(capped == direct);
  // The same size again keeps the target; the frame renders into the same view.
  presenter_->set_render_size(*context_, kWidth / 2, kHeight / 2);
  EXPECT_TRUE(clear_frame() == capped);
  // Another size replaces it.
  presenter_->set_render_size(*context_, 200, 125);
  ASSERT_TRUE(presenter_->has_capped_target());
  const gpu::TextureView replaced = clear_frame();
  EXPECT_FALSE(replaced == capped);
  // The surface's size drops it: frames go straight into the surface texture again.
  presenter_->set_render_size(*context_, kWidth, kHeight);
  EXPECT_FALSE(presenter_->has_capped_target());
  const gpu::TextureView again = clear_frame();
  EXPECT_FALSE(again == replaced);
  // Sizes of 0 count as 1.
  presenter_->set_render_size(*context_, 0, 0);
  EXPECT_TRUE(presenter_->has_capped_target());
  EXPECT_EQ(retry_, 0);
}

// A frame rendered at half size and stretched by the upscale pass looks like the same frame
// rendered at full size: the mean difference is small and only the edges differ much.
TEST_F(PresenterTest, UpscalePassStretchesTheCappedFrame) {
  presenter_->set_render_size(*context_, kWidth / 2, kHeight / 2);
  std::optional<AcquiredTarget> target = presenter_->acquire(*context_);
  ASSERT_TRUE(target.has_value());
  ASSERT_TRUE(target->surface.has_value());
  gpu::CommandEncoder encoder = context_->device.create_command_encoder({.label = "frame"});
  draw_picture(encoder, target->view);
  presenter_->finish(encoder, *target);  // onto the window
  // The same pass onto a texture that can be read back.
  const gpu::Texture stretched = readable(kWidth, kHeight);
  AcquiredTarget readable_target{.view = target->view, .surface = stretched};
  presenter_->finish(encoder, readable_target);
  const gpu::Texture full = readable(kWidth, kHeight);
  draw_picture(encoder, full.create_view());
  context_->queue.submit(encoder.finish());
  presenter_->present();

  const std::vector<std::uint8_t> a = read(stretched, kWidth, kHeight);
  const std::vector<std::uint8_t> b = read(full, kWidth, kHeight);
  ASSERT_EQ(a.size(), std::size_t{kWidth} * kHeight * 4);
  ASSERT_EQ(b.size(), a.size());
  double total = 0;
  std::size_t far = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(int{a[i + c]} - int{b[i + c]});
      total += d;
      worst = std::max(worst, d);
    }
    far += worst > 24;
  }
  const double mean = total / (static_cast<double>(a.size()) / 4 * 3);
  EXPECT_LT(mean, 2.0) << "mean difference per channel";
  EXPECT_LT(far, std::size_t{kWidth} * kHeight / 30) << "pixels off by more than 24 (the edges)";
  // Not trivially true: the picture covers most of the frame, and it differs from the clear colour.
  std::size_t lit = 0;
  for (std::size_t i = 0; i < b.size(); i += 4) lit += std::abs(int{b[i]} - 26) + std::abs(int{b[i + 1]} - 26) > 40;
  EXPECT_GT(lit, std::size_t{kWidth} * kHeight / 4);
}

// The window grows behind the presenter's back: the next acquire finds the surface outdated or
// suboptimal, configures it again and still gives the frame a target.
TEST_F(PresenterTest, AcquireReconfiguresASurfaceThatChangedSize) {
  clear_frame();
  SDL_SetWindowSize(window_, kWidth * 2, kHeight * 2);
  for (int i = 0; i < 10; ++i) {
    SDL_PumpEvents();
    SDL_Delay(10);
  }
  std::optional<AcquiredTarget> target = presenter_->acquire(*context_);
  ASSERT_TRUE(target.has_value()) << "retry flag " << int{retry_};
  EXPECT_EQ(retry_, 0);
  gpu::CommandEncoder encoder = context_->device.create_command_encoder({.label = "frame"});
  const gpu::RenderPassColorAttachment colour{.view = target->view};
  encoder.begin_render_pass({.label = "frame", .color_attachments = {&colour, 1}}).end();
  context_->queue.submit(encoder.finish());
  presenter_->present();
  // After the runner's resize the surface takes the new size.
  presenter_->resize_surface(*context_, kWidth * 2, kHeight * 2);
  EXPECT_EQ(presenter_->configuration().width, kWidth * 2);
  clear_frame();
  EXPECT_EQ(retry_, 0);
}

}  // namespace
}  // namespace gpu_tests
