// The post chain and the scene draws on the software driver, validation layer on.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <tessarin/gpu_testing.hpp>

#include "classes/composer.hpp"
#include "classes/scene_draws.hpp"
#include "classes/scene_materials.hpp"
#include "gpu/gpu_context.hpp"
#include "utils/cassette.hpp"
#include "utils/pile.hpp"

namespace portfolio {
namespace {

// Each test gets its own software-driver context with the validation layer, so a layer error fails
// the test that caused it.
class SceneGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = tessarin::GpuContext::create({.linear_output = true}, std::nullopt,
                                                tessarin::gpu::testing::validating_instance());
    ASSERT_TRUE(created.ok()) << created.error();
    gpu = std::make_unique<tessarin::GpuContext>(std::move(created.value().context));
  }
  std::unique_ptr<tessarin::GpuContext> gpu;
};

TEST_F(SceneGpu, SameRenderSizeRebuildsNothing) {
  PostChain chain = PostChain::create(*gpu, gpu->surface_format);
  // A new chain starts at 1x1, so the first real size always counts as a change.
  EXPECT_EQ(chain.size, (Extent{1, 1}));
  // set_render_size reports whether it rebuilt anything. A second call with the same size must
  // return false and keep the same depth texture and final bind group.
  ASSERT_TRUE(chain.set_render_size(*gpu, {1440, 900}));
  const gpu::Texture depth = chain.targets.depth.texture;
  const gpu::BindGroup final = chain.composer.final;
  EXPECT_FALSE(chain.set_render_size(*gpu, {1440, 900}));
  EXPECT_TRUE(chain.targets.depth.texture == depth);
  EXPECT_TRUE(chain.composer.final == final);
  // At 1440x900 the bloom chain has six down levels and five up levels. The smallest level is
  // expected at 23x14, about a sixty-fourth of each side, and the last up level is 45 wide, a
  // thirty-second of 1440.
  ASSERT_EQ(chain.targets.bloom_down.size(), 6u);
  ASSERT_EQ(chain.targets.bloom_up.size(), 5u);
  EXPECT_EQ(chain.targets.bloom_down[5].texture.width(), 23u);
  EXPECT_EQ(chain.targets.bloom_down[5].texture.height(), 14u);
  EXPECT_EQ(chain.targets.bloom_up[4].texture.width(), 45u);
  EXPECT_EQ(chain.composer.downsample.size(), 5u);
  EXPECT_EQ(chain.composer.upsample.size(), 5u);
  // Beyond the device's largest texture the size is clamped.
  const std::uint32_t largest = gpu->device.limits().max_texture_dimension_2d;
  // A width ten past the device limit is cut to the limit, while the height of 4 passes unchanged.
  // This still counts as a change, so the call returns true.
  EXPECT_TRUE(chain.set_render_size(*gpu, {largest + 10, 4}));
  EXPECT_EQ(chain.size, (Extent{largest, 4}));
  EXPECT_EQ(chain.targets.samples.texture.width(), largest);
}

TEST_F(SceneGpu, FivePipelinesWithTheBlendedShellLast) {
  // The seeded generator makes the five-box pile, and so the mesh and its draws, the same on every
  // run.
  Mulberry32 rng{scene_seed};
  const Pile pile = build_pile(rng, 5);
  const CassetteMesh mesh = build_cassette_meshes(pile);
  // The scene buffer and the 4x4 textures only have to satisfy the bind group layouts: their
  // contents are never drawn here.
  const gpu::Buffer scene = gpu->device.create_buffer(
      {.label = "scene", .size = 352, .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  // The layer count must match the view dimension: six layers for the cube view, one for the 2D
  // views.
  const auto texture = [this](std::uint32_t layers, gpu::TextureViewDimension dimension) {
    const gpu::Texture t = gpu->device.create_texture(
        {.label = "t", .size = {4, 4, layers}, .format = gpu::TextureFormat::Rgba8Unorm,
         .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
    return t.create_view({.dimension = dimension});
  };
  const gpu::TextureView cube = texture(6, gpu::TextureViewDimension::Cube);
  const gpu::TextureView labels = texture(1, gpu::TextureViewDimension::D2);
  const gpu::TextureView pack = texture(1, gpu::TextureViewDimension::D2);
  SceneDraws draws = build_scene_draws(*gpu, mesh, {.scene_uniforms = scene, .environment = cube,
                                                     .labels = labels, .pack = pack});
  ASSERT_EQ(draws.pipelines.size(), 5u);
  // Eight draws over five pipelines: the labels draw sits at index 6, and the shell, the only kind
  // that blends, comes last.
  ASSERT_EQ(draws.draws.size(), 8u);
  EXPECT_EQ(draws.draws.back().kind, static_cast<std::uint8_t>(MaterialKind::Shell));
  EXPECT_EQ(draws.draws[6].kind, static_cast<std::uint8_t>(MaterialKind::Labels));
  int blended = 0;
  for (const SceneDraw& d : draws.draws) blended += scene_kind_blends(d.kind) ? 1 : 0;
  EXPECT_EQ(blended, 1);

  // A new atlas replaces only the label draw's material group.
  std::vector<gpu::BindGroup> before;
  for (const SceneDraw& d : draws.draws) before.push_back(d.material_group);
  // Only index 6, the labels draw, may get a new material group. Every other draw must keep the
  // handle it had before.
  refresh_label_bind_groups(draws, gpu->device, texture(1, gpu::TextureViewDimension::D2), pack);
  for (std::size_t i = 0; i < draws.draws.size(); ++i) {
    EXPECT_EQ(draws.draws[i].material_group == before[i], i != 6) << i;
  }
}

// Half floats of a constant colour.
std::uint16_t half(float v) {
  // Only the three channel values this test writes are mapped. 0x3C00, 0x3800 and 0x3400 are the
  // IEEE half encodings of 1, 0.5 and 0.25, and any other input gives 0.
  if (v == 1.0f) return 0x3C00;
  if (v == 0.5f) return 0x3800;
  if (v == 0.25f) return 0x3400;
  return 0;
}

TEST_F(SceneGpu, ConstantPictureStaysConstantThroughDownsampleAndMotion) {
  const std::uint32_t w = 16, h = 12;
  const auto usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment |
                     gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc;
  const gpu::Texture source = gpu->device.create_texture(
      {.label = "source", .size = {w, h, 1}, .format = gpu::TextureFormat::Rgba16Float, .usage = usage});
  std::vector<std::uint16_t> texels;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    for (float v : {0.5f, 0.25f, 1.0f, 1.0f}) texels.push_back(half(v));
  }
  gpu::Queue queue = gpu->queue;
  // Each texel holds four 16-bit channels, so a row is w × 8 bytes, here 128.
  queue.write_texture({.texture = source}, std::as_bytes(std::span(texels)), {.bytes_per_row = w * 8}, {w, h, 1});

  PostChain chain = PostChain::create(*gpu, gpu->surface_format);
  // Post block of a still frame: identity reprojection, projection of a camera.
  struct { float m[52]; } post{};
  for (int i = 0; i < 2; ++i)
    for (int d = 0; d < 4; ++d) post.m[i * 16 + d * 5] = 1.0f;
  post.m[32] = static_cast<float>(w);
  post.m[33] = static_cast<float>(h);
  post.m[36 + 2] = 8.0f;  // lens maximum
  queue.write_buffer(chain.post, 0, &post, sizeof post);

  // The depth texture has the same four samples as the colour attachment, which one render pass
  // requires.
  const gpu::Texture depth = gpu->device.create_texture(
      {.label = "depth", .size = {w, h, 1}, .sample_count = 4, .format = gpu::TextureFormat::Depth32Float,
       .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment});
  const gpu::Texture samples = gpu->device.create_texture(
      {.label = "samples", .size = {w, h, 1}, .sample_count = 4, .format = gpu::TextureFormat::Rgba16Float,
       .usage = gpu::TextureUsage::RenderAttachment});
  const gpu::Texture out = gpu->device.create_texture(
      {.label = "out", .size = {w, h, 1}, .format = gpu::TextureFormat::Rgba16Float, .usage = usage});
  const gpu::Texture down = gpu->device.create_texture(
      {.label = "down", .size = {w / 2, h / 2, 1}, .format = gpu::TextureFormat::Rgba16Float, .usage = usage});

  gpu::CommandEncoder encoder = gpu->device.create_command_encoder({.label = "test"});
  {
    // Depth 0.5 everywhere: foreground, so the reprojection (identity) decides the velocity.
    const gpu::RenderPassColorAttachment color{.view = samples.create_view(), .store_op = gpu::StoreOp::Discard};
    // The pass draws nothing. It only clears the depth to 0.5 and discards the colour.
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {.label = "depth", .color_attachments = {&color, 1},
         .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{.view = depth.create_view(),
                                                                           .depth_clear_value = 0.5f}});
    pass.end();
  }
  // make_bind_group matches these names against the program's declarations, so a misspelt name
  // would leave its binding out.
  const NamedResource motion_resources[] = {
      NamedResource::of("uniforms", chain.post), NamedResource::of("linearSampler", gpu->linear),
      NamedResource::of("tSource", source.create_view()), NamedResource::of("tDepth", depth.create_view())};
  const gpu::BindGroup motion_group = make_bind_group(gpu->device, motion_program,
                                                      chain.passes.motion.pipeline.get_bind_group_layout(0), 0,
                                                      motion_resources);
  chain.passes.motion.draw(encoder, out.create_view(), motion_group, chain.triangle, nullptr);
  const NamedResource down_resources[] = {
      NamedResource::of("uniforms", chain.post), NamedResource::of("linearSampler", gpu->linear),
      NamedResource::of("tSource", source.create_view())};
  const gpu::BindGroup down_group = make_bind_group(gpu->device, bloom_downsample_program,
                                                    chain.passes.bloom_down.pipeline.get_bind_group_layout(0), 0,
                                                    down_resources);
  chain.passes.bloom_down.draw(encoder, down.create_view(), down_group, chain.triangle, nullptr);
  // One submission carries the depth clear, the motion pass and the downsample. The reads below
  // take the results after it.
  queue.submit(encoder.finish());

  // Reads the raw bytes back as half floats and requires the first three channels of every texel
  // to equal the source colour. Alpha is not checked. ASSERT_EQ inside the lambda leaves only the
  // lambda, and the caller still runs the second check.
  const auto check = [](const std::vector<std::byte>& bytes, const char* what) {
    std::vector<std::uint16_t> values(bytes.size() / 2);
    std::memcpy(values.data(), bytes.data(), values.size() * 2);
    for (std::size_t i = 0; i < values.size(); i += 4) {
      ASSERT_EQ(values[i], 0x3800) << what << " texel " << i / 4;
      ASSERT_EQ(values[i + 1], 0x3400) << what << " texel " << i / 4;
      ASSERT_EQ(values[i + 2], 0x3C00) << what << " texel " << i / 4;
    }
  };
  check(tessarin::gpu::testing::read_texture(gpu->device, out), "motion");
  check(tessarin::gpu::testing::read_texture(gpu->device, down), "downsample");
}

}  // namespace
}  // namespace portfolio
