// GpuContext: the surface-format rule, offscreen creation, the error report and device loss.
#include <gtest/gtest.h>

#include "gpu/gpu_context.hpp"
#include "gpu/gpu_timer.hpp"
#include <tessarin/gpu_testing.hpp>

#include "programs.hpp"

namespace gpu_tests {
namespace {
using tessarin::GpuConfig;
using tessarin::GpuContext;
using F = gpu::TextureFormat;

// The formats offered, whether output is linear, and the format expected back, or none.
struct FormatCase {
  std::vector<F> offered;
  bool linear;
  std::optional<F> chosen;
};

TEST(SurfaceFormat, FollowsThePreferenceRule) {
  // In these cases linear output takes a non-sRGB format, preferring Bgra8Unorm over Rgba8Unorm.
  // sRGB output takes an sRGB format. When sRGB output is wanted and none is offered, the expected
  // pick is the first offered format, Rgba16Float. An empty list gives nothing.
  const FormatCase cases[] = {
      {{F::Bgra8UnormSrgb, F::Bgra8Unorm}, true, F::Bgra8Unorm},
      {{F::Bgra8UnormSrgb, F::Bgra8Unorm}, false, F::Bgra8UnormSrgb},
      {{F::Bgra8UnormSrgb, F::Rgba8Unorm}, true, F::Rgba8Unorm},
      {{F::Bgra8UnormSrgb, F::Rgba16Float}, true, F::Rgba16Float},
      {{F::Rgba8UnormSrgb, F::Bgra8UnormSrgb}, true, F::Rgba8UnormSrgb},
      {{F::Bgra8Unorm, F::Rgba8UnormSrgb}, false, F::Rgba8UnormSrgb},
      {{F::Rgba16Float, F::Rgb10a2Unorm}, false, F::Rgba16Float},
      {{F::Rgba8Unorm, F::Bgra8Unorm}, true, F::Bgra8Unorm},
      {{}, true, std::nullopt},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(tessarin::choose_surface_format(c.offered, c.linear), c.chosen)
        << "linear " << c.linear << ", first offered " << (c.offered.empty() ? "none" : gpu::to_string(c.offered[0]));
  }
}

// Creates a context with no surface on the testing instance, which can hide features through
// seams. The test fails unless creation succeeds and no surface comes back.
GpuContext make_context(const GpuConfig& config = {}, gpu::TestingSeams seams = {}) {
  auto created = GpuContext::create(config, std::nullopt, gpu::testing::validating_instance(std::move(seams)));
  EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error());
  EXPECT_FALSE(created.value().surface.has_value());
  return std::move(created.value().context);
}

TEST(GpuContext, OffscreenHasTheDefaultFormatSamplersAndTimestamps) {
  for (bool linear : {true, false}) {
    GpuContext context = make_context({.linear_output = linear});
    // With no surface, the default format is Bgra8Unorm for linear output and Bgra8UnormSrgb
    // otherwise.
    EXPECT_EQ(context.surface_format, linear ? F::Bgra8Unorm : F::Bgra8UnormSrgb);
    EXPECT_TRUE(context.device.is_valid());
    EXPECT_TRUE(context.linear.is_valid());
    EXPECT_TRUE(context.nearest.is_valid());
    EXPECT_FALSE(context.adapter_info.name.empty());
    EXPECT_EQ(gpu::to_string(context.adapter_info.backend), "Vulkan");
    EXPECT_TRUE(context.device.has_feature(gpu::Feature::TimestampQuery));
    EXPECT_FALSE(context.device_lost->load());
  }
}

TEST(GpuContext, WithoutTimestampsStillMakesADeviceButNoTimer) {
  // Hiding the timestamp feature must still yield a working device.
  GpuContext context = make_context({}, {.hidden_features = gpu::Feature::TimestampQuery});
  EXPECT_FALSE(context.device.has_feature(gpu::Feature::TimestampQuery));
  ::testing::internal::CaptureStderr();
  // GpuTimer::create prints one notice and returns nothing.
  std::optional<tessarin::GpuTimer> timer = tessarin::GpuTimer::create(context);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[tessarin-native] this GPU can't time passes (no TIMESTAMP_QUERY): GPU times are left out\n");
  EXPECT_FALSE(timer.has_value());
}

TEST(GpuContext, AMissingRequiredFeatureIsNamed) {
  // A required feature that the adapter hides makes creation fail, and the error names that
  // feature.
  auto created = GpuContext::create({.required_features = gpu::Feature::TimestampQuery}, std::nullopt,
                                    gpu::testing::validating_instance({.hidden_features = gpu::Feature::TimestampQuery}));
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), "the GPU lacks the required features {TIMESTAMP_QUERY}");
}

TEST(GpuContext, ABindGroupMissingABindingIsReportedOnceAndTheProgramGoesOn) {
  GpuContext context = make_context();
  gpu::RenderPipeline pipeline = solid_pipeline(context.device, F::Rgba8Unorm);
  gpu::Texture out = context.device.create_texture(
      {.label = "out", .size = {2, 2, 1}, .format = F::Rgba8Unorm,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  ::testing::internal::CaptureStderr();
  // Binding 0 of the layout gets no entry. The test expects exactly one printed error, and the
  // frame still submits and reads back.
  gpu::BindGroup group = context.device.create_bind_group(
      {.label = "solid", .layout = pipeline.get_bind_group_layout(0), .entries = {}});
  gpu::CommandEncoder encoder = context.device.create_command_encoder({.label = "frame"});
  const gpu::RenderPassColorAttachment color{.view = out.create_view(), .clear_value = {1, 0, 0, 1}};
  gpu::RenderPassEncoder pass = encoder.begin_render_pass({.label = "frame", .color_attachments = {&color, 1}});
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.draw(3);
  pass.end();
  context.queue.submit(encoder.finish());
  // stderr is read only after the readback, so one check covers every call from creating the group
  // to reading back.
  const std::vector<std::byte> px = gpu::testing::read_texture(context.device, out);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[tessarin-native] GPU error: bind group \"solid\": binding 0 of its layout has no entry\n");
  // The first byte, red in Rgba8Unorm, is 255 from the clear value, so the pass still cleared.
  EXPECT_EQ(static_cast<int>(px[0]), 255);
}

TEST(GpuContext, ALostDeviceSetsTheFlagAndPrintsOnce) {
  GpuContext context = make_context();
  ::testing::internal::CaptureStderr();
  gpu::testing::inject_device_loss(context.device, "injected for the test");
  // A second loss with another reason must not print again.
  gpu::testing::inject_device_loss(context.device, "again");
  // Work on a lost device does nothing and reports nothing.
  gpu::Buffer buffer = context.device.create_buffer({.label = "after", .size = 16, .usage = gpu::BufferUsage::Uniform});
  context.queue.submit(context.device.create_command_encoder().finish());
  context.device.wait_idle();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[tessarin-native] the GPU was lost: injected for the test\n");
  EXPECT_TRUE(context.device_lost->load());
  EXPECT_FALSE(buffer.is_valid());
}

TEST(GpuContext, AnExplicitlyDestroyedDevicePrintsNothing) {
  GpuContext context = make_context();
  ::testing::internal::CaptureStderr();
  // destroy() makes is_lost true, but unlike an injected loss it prints nothing and leaves
  // device_lost unset.
  context.device.destroy();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(context.device_lost->load());
  EXPECT_TRUE(context.device.is_lost());
}

}  // namespace
}  // namespace gpu_tests
