// Rendering, copies and validation of the GPU layer on the software driver, with the
// validation layer on (any message fails the test).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include <tessarin/gpu_testing.hpp>

#include "programs.hpp"

namespace gpu_tests {
namespace {
namespace testing = gpu::testing;

// Gives each test its own headless device. TearDown passes only if every validation message the
// test provoked was already drained through take_errors.
class Layer : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu_ = testing::make_headless_device();
    // A fatal failure here stops the test body from running. TearDown then sees a null gpu_ and
    // skips the error check.
    ASSERT_NE(gpu_, nullptr);
  }
  void TearDown() override {
    if (gpu_) gpu_->expect_no_errors();
  }
  gpu::Device& device() { return gpu_->device; }
  gpu::Queue& queue() { return gpu_->queue; }

  // Forwards to the shared helper in programs.hpp, bound to this fixture's device.
  gpu::RenderPipeline solid_pipeline(gpu::TextureFormat format) { return gpu_tests::solid_pipeline(device(), format); }

  // Owns the device and queue for one test; device() and queue() return references into it.
  std::unique_ptr<testing::HeadlessDevice> gpu_;
};

// Reads the bytes as consecutive 16-bit half floats and widens each one. An odd trailing byte is
// ignored. For example, a 16 x 16 Rgba16Float readback of 2048 bytes yields 1024 floats, four per
// pixel.
std::vector<float> as_floats(const std::vector<std::byte>& halves) {
  std::vector<float> out(halves.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    uint16_t h;
    // memcpy avoids reading a uint16_t through a possibly misaligned std::byte pointer.
    std::memcpy(&h, halves.data() + 2 * i, 2);
    out[i] = half_to_float(h);
  }
  return out;
}

// Every shader table in programs.hpp must produce an empty problem list when checked against its
// compiled program. On failure, the source's label is printed.
TEST(ShaderTables, AgreeWithTheirSpirv) {
  for (const gpu::ShaderSource* source : {&kTriangle, &kSolid, &kSampleArray, &kInstanced, &kDepthRead})
    EXPECT_EQ(testing::check_shader_source(*source), std::vector<std::string>{}) << source->label;
}

// The test expects exactly three problems, reported in this order: the block's name, its size (96
// bytes in the program against 112 in the table), and the offset of unused_matrix (16 in the
// program against 20 in the table).
TEST(ShaderTables, DisagreementsAreNamed) {
  // "color" at 0 and "tail" at 80 agree with the program. Only the middle field's offset is wrong,
  // so it alone is named.
  static constexpr gpu::UniformField kWrongFields[] = {{"color", 0, 16}, {"unused_matrix", 20, 64}, {"tail", 80, 16}};
  static constexpr gpu::ShaderBinding kWrong[] = {
      {.fields = kWrongFields, .name = "Params", .binding = 0, .group = 0, .size = 112}};
  const gpu::ShaderSource wrong{.bindings = kWrong, .entry_points = kSolidEntries, .label = "wrong"};
  const std::vector<std::string> problems = testing::check_shader_source(wrong);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_NE(problems[0].find("names it \"Params\""), std::string::npos);
  EXPECT_NE(problems[1].find("block size 96, the table says 112"), std::string::npos);
  EXPECT_NE(problems[2].find("unused_matrix at 16"), std::string::npos);

  // A source with no bindings table at all produces a single problem, naming group 0, binding 0 as
  // missing from the table.
  const gpu::ShaderSource missing{.entry_points = kSolidEntries, .label = "missing"};
  ASSERT_EQ(testing::check_shader_source(missing).size(), 1u);
  EXPECT_NE(testing::check_shader_source(missing)[0].find("0.0 params: missing from the table"), std::string::npos);
}

// Renders a red triangle into a 4x multisampled target that is cleared to blue. The samples are
// discarded at the end of the pass, so only the single-sample resolve target holds the result.
TEST_F(Layer, TriangleIntoFourTimesMultisampledTargetResolves) {
  constexpr uint32_t kSize = 16;
  auto make = [&](const char* label, uint32_t samples, gpu::TextureUsages usage) {
    return device().create_texture({.label = label, .size = {kSize, kSize, 1}, .sample_count = samples,
                                    .format = gpu::TextureFormat::Rgba16Float, .usage = usage});
  };
  // Both textures use Rgba16Float, which as_floats later decodes four halves per pixel.
  gpu::Texture samples = make("samples", 4, gpu::TextureUsage::RenderAttachment);
  gpu::Texture resolved = make("resolved", 1, gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc);
  // One triangle over the upper-left half (clip y up): corners (-1,1), (1,1), (-1,-1).
  const float vertices[] = {-1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, -1, -1, 1, 0, 0, 1};
  gpu::Buffer vbuf = device().create_buffer_init(
      {.label = "triangle", .contents = std::as_bytes(std::span(vertices)), .usage = gpu::BufferUsage::Vertex});
  gpu::ShaderModule module = device().create_shader_module({.source = kTriangle});
  // Each 24-byte vertex is a float2 position at offset 0 (location 0) and a float4 colour at
  // offset 8 (location 1). The three vertices are all red (1, 0, 0, 1).
  const gpu::VertexAttribute attributes[] = {{gpu::VertexFormat::Float32x2, 0, 0}, {gpu::VertexFormat::Float32x4, 8, 1}};
  const gpu::VertexBufferLayout layout{.array_stride = 24, .attributes = attributes};
  const gpu::ColorTargetState target{.format = gpu::TextureFormat::Rgba16Float};
  gpu::RenderPipeline pipeline = device().create_render_pipeline(
      {.label = "triangle",
       .vertex = {.module = module, .entry_point = "vs", .buffers = {&layout, 1}},
       .multisample = {.count = 4},
       .fragment = gpu::FragmentState{.module = module, .entry_point = "fs", .targets = {&target, 1}}});
  gpu::CommandEncoder encoder = device().create_command_encoder({.label = "msaa"});
  // With StoreOp::Discard the sample texture's contents are not kept. The resolve into "resolved"
  // is what the reads below depend on.
  const gpu::RenderPassColorAttachment color{.view = samples.create_view(), .resolve_target = resolved.create_view(),
                                             .store_op = gpu::StoreOp::Discard, .clear_value = {0, 0, 1, 1}};
  gpu::RenderPassEncoder pass = encoder.begin_render_pass({.label = "msaa", .color_attachments = {&color, 1}});
  pass.set_pipeline(pipeline);
  pass.set_vertex_buffer(0, vbuf);
  pass.draw(3);
  pass.end();
  queue().submit(encoder.finish());

  // read_texture returns rows top to bottom, so y = 0 is the top edge of the image.
  const std::vector<float> px = as_floats(testing::read_texture(device(), resolved));
  // Indexes the texture row-major with four channels per pixel; c = 0 is red and c = 2 is blue.
  auto at = [&](uint32_t x, uint32_t y, int c) { return px[(size_t(y) * kSize + x) * 4 + c]; };
  EXPECT_FLOAT_EQ(at(1, 1, 0), 1.0f);  // top-left is inside (y-up clip space)
  EXPECT_FLOAT_EQ(at(1, 1, 2), 0.0f);
  EXPECT_FLOAT_EQ(at(14, 14, 0), 0.0f);  // bottom-right keeps the clear colour
  EXPECT_FLOAT_EQ(at(14, 14, 2), 1.0f);
  // Pixels on the diagonal are covered by some of their four samples: resolved to in-between.
  int partial = 0;
  // The hypotenuse runs from the top-right corner (15, 0) to the bottom-left corner (0, 15), so
  // the pixels (i, 15 - i) straddle it. One pixel with red strictly between 0.05 and 0.95 is
  // enough to pass.
  for (uint32_t i = 0; i < kSize; ++i)
    if (at(i, kSize - 1 - i, 0) > 0.05f && at(i, kSize - 1 - i, 0) < 0.95f) ++partial;
  EXPECT_GT(partial, 0);
}

// The first pass writes the triangle's depth into a 4x multisampled Depth32Float texture. The
// second pass samples that texture through a bind group and writes the depth into the red channel
// of a single-sample target.
TEST_F(Layer, MultisampledDepthIsWrittenThenRead) {
  constexpr uint32_t kSize = 8;
  gpu::Texture samples = device().create_texture({.label = "samples", .size = {kSize, kSize, 1}, .sample_count = 4,
                                                  .format = gpu::TextureFormat::Rgba16Float,
                                                  .usage = gpu::TextureUsage::RenderAttachment});
  gpu::Texture depth = device().create_texture(
      {.label = "depth", .size = {kSize, kSize, 1}, .sample_count = 4, .format = gpu::TextureFormat::Depth32Float,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding});
  gpu::Texture out = device().create_texture({.label = "out", .size = {kSize, kSize, 1},
                                              .format = gpu::TextureFormat::Rgba16Float,
                                              .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  // Same layout as the previous test: three vertices of float2 position plus float4 colour,
  // covering the upper-left half of the target.
  const float vertices[] = {-1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, 1, 1, 1, 1};
  gpu::Buffer vbuf = device().create_buffer_init(
      {.label = "triangle", .contents = std::as_bytes(std::span(vertices)), .usage = gpu::BufferUsage::Vertex});
  gpu::ShaderModule tri = device().create_shader_module({.source = kTriangle});
  const gpu::VertexAttribute attributes[] = {{gpu::VertexFormat::Float32x2, 0, 0}, {gpu::VertexFormat::Float32x4, 8, 1}};
  const gpu::VertexBufferLayout layout{.array_stride = 24, .attributes = attributes};
  const gpu::ColorTargetState hdr{.format = gpu::TextureFormat::Rgba16Float};
  gpu::RenderPipeline scene = device().create_render_pipeline(
      {.label = "scene",
       .vertex = {.module = tri, .entry_point = "vs", .buffers = {&layout, 1}},
       .depth_stencil = gpu::DepthStencilState{.format = gpu::TextureFormat::Depth32Float, .depth_write_enabled = true,
                                               .depth_compare = gpu::CompareFunction::LessEqual},
       .multisample = {.count = 4},
       .fragment = gpu::FragmentState{.module = tri, .entry_point = "fs", .targets = {&hdr, 1}}});
  // This pipeline declares no vertex buffers. Its three vertices come from the shader alone, and
  // its bind group layout is taken from the pipeline itself.
  gpu::ShaderModule read = device().create_shader_module({.source = kDepthRead});
  gpu::RenderPipeline motion = device().create_render_pipeline(
      {.label = "motion", .vertex = {.module = read, .entry_point = "vs"},
       .fragment = gpu::FragmentState{.module = read, .entry_point = "fs", .targets = {&hdr, 1}}});
  // The depth texture's view is bound at binding 0 and the sampler at binding 1, both in group 0.
  gpu::Sampler nearest = device().create_sampler({.label = "nearest"});
  const gpu::BindGroupEntry entries[] = {{.binding = 0, .texture_view = depth.create_view()},
                                         {.binding = 1, .sampler = nearest}};
  gpu::BindGroup group = device().create_bind_group(
      {.label = "motion", .layout = motion.get_bind_group_layout(0), .entries = entries});
  // Each frame records both passes into one encoder and submits it on its own. The pixels checked
  // below come from the second frame.
  for (int frame = 0; frame < 2; ++frame) {  // the second frame finds the depth in its read layout
    gpu::CommandEncoder encoder = device().create_command_encoder({.label = "frame"});
    // No resolve target is set and the samples are discarded, so the colour written by the first
    // pass leaves no trace. Only its depth is read back.
    const gpu::RenderPassColorAttachment color{.view = samples.create_view(), .store_op = gpu::StoreOp::Discard};
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {.label = "scene", .color_attachments = {&color, 1},
         .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{.view = depth.create_view()}});
    pass.set_pipeline(scene);
    pass.set_vertex_buffer(0, vbuf);
    pass.draw(3);
    pass.end();
    // The second pass renders into a different, single-sample texture, so its colour attachment's
    // sample count does not need to match the first pass.
    const gpu::RenderPassColorAttachment target{.view = out.create_view()};
    gpu::RenderPassEncoder post = encoder.begin_render_pass({.label = "motion", .color_attachments = {&target, 1}});
    post.set_pipeline(motion);
    post.set_bind_group(0, group);
    post.draw(3);
    post.end();
    queue().submit(encoder.finish());
  }
  const std::vector<float> px = as_floats(testing::read_texture(device(), out));
  // (1 * 8 + 1) * 4 is the red channel of pixel (1, 1), which lies inside the triangle. Pixel (6,
  // 6) lies in the lower-right half, outside it.
  EXPECT_FLOAT_EQ(px[(1 * kSize + 1) * 4], 0.0f);  // covered by the triangle at depth 0
  EXPECT_FLOAT_EQ(px[(6 * kSize + 6) * 4], 1.0f);  // the clear depth
}

// Renders a solid colour into each of the 18 subresources (3 mip levels by 6 faces) of an 8 x 8
// cube, one pass each, all in a single encoder. Each subresource is then read back separately.
TEST_F(Layer, RendersIntoEveryLevelAndLayerOfACube) {
  constexpr uint32_t kSize = 8, kLevels = 3;
  gpu::Texture cube = device().create_texture(
      {.label = "cube", .size = {kSize, kSize, 6}, .mip_level_count = kLevels, .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopySrc});
  // The whole-cube view is created only to check that six square layers with mips form a valid
  // cube view. The passes use single-layer 2D views instead.
  gpu::TextureView cube_view = cube.create_view({.dimension = gpu::TextureViewDimension::Cube});
  ASSERT_TRUE(cube_view.is_valid());
  gpu::RenderPipeline pipeline = solid_pipeline(gpu::TextureFormat::Rgba8Unorm);
  gpu::CommandEncoder encoder = device().create_command_encoder({.label = "cube"});
  // Every uniform buffer is pushed here, so a handle to it outlives the loop iteration that
  // created it and is still held at the submit.
  std::vector<gpu::Buffer> uniforms;
  for (uint32_t level = 0; level < kLevels; ++level) {
    for (uint32_t face = 0; face < 6; ++face) {
      // The 24 floats make a 96-byte block; the first four are the colour. For face 3 on level 1,
      // r = 0.6, g = 0.5 and b = 0.25, which the checks below expect as the bytes 153, 128 and 64.
      std::array<float, 24> params{};
      params[0] = static_cast<float>(face) / 5.0f;
      params[1] = static_cast<float>(level) / 2.0f;
      params[2] = 0.25f;
      params[3] = 1.0f;
      gpu::Buffer buffer = device().create_buffer_init(
          {.label = "params", .contents = std::as_bytes(std::span(params)), .usage = gpu::BufferUsage::Uniform});
      const gpu::BindGroupEntry entry{.binding = 0, .buffer = buffer};
      gpu::BindGroup group = device().create_bind_group(
          {.label = "solid", .layout = pipeline.get_bind_group_layout(0), .entries = {&entry, 1}});
      // The view picks exactly one mip level and one array layer, so each pass writes only that
      // face. The white clear would show if the draw failed to cover it.
      const gpu::RenderPassColorAttachment color{
          .view = cube.create_view({.dimension = gpu::TextureViewDimension::D2, .base_mip_level = level,
                                    .mip_level_count = 1, .base_array_layer = face, .array_layer_count = 1}),
          .clear_value = {1, 1, 1, 1}};
      gpu::RenderPassEncoder pass = encoder.begin_render_pass({.label = "face", .color_attachments = {&color, 1}});
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, group);
      pass.draw(3);
      pass.end();
      uniforms.push_back(buffer);
    }
  }
  queue().submit(encoder.finish());
  for (uint32_t level = 0; level < kLevels; ++level) {
    for (uint32_t face = 0; face < 6; ++face) {
      const std::vector<std::byte> px = testing::read_texture(device(), cube, level, face);
      // The level sizes are 8, 4 and 2 texels square, giving readbacks of 256, 64 and 16 bytes.
      ASSERT_EQ(px.size(), size_t(kSize >> level) * (kSize >> level) * 4);
      // lround(0.5 * 255) = lround(127.5) = 128. The tolerance of 1 absorbs rounding in the unorm
      // conversion.
      const int r = static_cast<int>(std::lround(face / 5.0 * 255)), g = static_cast<int>(std::lround(level / 2.0 * 255));
      for (size_t i = 0; i < px.size(); i += 4) {
        ASSERT_NEAR(static_cast<int>(px[i]), r, 1) << "level " << level << " face " << face;
        ASSERT_NEAR(static_cast<int>(px[i + 1]), g, 1);
        ASSERT_NEAR(static_cast<int>(px[i + 2]), 64, 1);
      }
    }
  }
}

TEST_F(Layer, ArrayTextureWrittenPerLayerWithUnalignedRowsIsSampledPerLayer) {
  // Each source row carries 16 bytes of texels followed by 4 bytes of 0xEE padding. A wrong pitch
  // would either shift rows or let the 0xEE bytes show up in the texels.
  constexpr uint32_t kSize = 4, kLayers = 3, kPitch = 20;  // rows of 16 bytes, 20 apart
  gpu::Texture pictures = device().create_texture(
      {.label = "pictures", .size = {kSize, kSize, kLayers}, .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
  for (uint32_t layer = 0; layer < kLayers; ++layer) {
    // The red channel encodes the layer (40, 80, 120), green encodes 10 times x and blue encodes
    // 10 times y. Every texel is therefore unique within and across layers.
    std::vector<std::byte> bytes(kPitch * kSize, std::byte{0xEE});
    for (uint32_t y = 0; y < kSize; ++y)
      for (uint32_t x = 0; x < kSize; ++x) {
        std::byte* p = bytes.data() + y * kPitch + x * 4;
        p[0] = std::byte(40 * (layer + 1)), p[1] = std::byte(10 * x), p[2] = std::byte(10 * y), p[3] = std::byte{255};
      }
    // The origin's z selects the array layer, so each call fills exactly one layer. A pitch of 20
    // bytes is accepted by queue writes, whereas copy_buffer_to_texture rejects a pitch that is
    // not a multiple of 256, as the last test shows.
    queue().write_texture({.texture = pictures, .origin = {0, 0, layer}}, bytes, {.bytes_per_row = kPitch},
                          {kSize, kSize, 1});
  }
  gpu::Sampler nearest = device().create_sampler({.label = "nearest"});
  gpu::ShaderModule module = device().create_shader_module({.source = kSampleArray});
  const gpu::ColorTargetState target{.format = gpu::TextureFormat::Rgba8Unorm};
  gpu::RenderPipeline pipeline = device().create_render_pipeline(
      {.label = "sample-array", .vertex = {.module = module, .entry_point = "vs"},
       .fragment = gpu::FragmentState{.module = module, .entry_point = "fs", .targets = {&target, 1}}});
  gpu::Texture out = device().create_texture(
      {.label = "out", .size = {kSize, kSize, 1}, .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  for (uint32_t layer = 0; layer < kLayers; ++layer) {
    // The first float carries the layer index to sample; the block is padded to 16 bytes.
    const float select[4] = {static_cast<float>(layer), 0, 0, 0};
    gpu::Buffer buffer = device().create_buffer_init(
        {.label = "select", .contents = std::as_bytes(std::span(select)), .usage = gpu::BufferUsage::Uniform});
    // Offered by name, with one the program does not declare.
    const std::vector<gpu::BindGroupEntry> entries =
        entries_by_name(kSampleArray, 0,
                        {{"select", {.buffer = buffer}},
                         {"uniforms", {.buffer = buffer}},
                         {"pictures", {.texture_view = pictures.create_view()}},
                         {"nearestSampler", {.sampler = nearest}}});
    // entries_by_name keeps only the names that group 0 of kSampleArray declares. "uniforms" is
    // therefore dropped, leaving select, pictures and nearestSampler.
    ASSERT_EQ(entries.size(), 3u);
    gpu::BindGroup group = device().create_bind_group(
        {.label = kSampleArray.label, .layout = pipeline.get_bind_group_layout(0), .entries = entries});
    gpu::CommandEncoder encoder = device().create_command_encoder({.label = "sample"});
    const gpu::RenderPassColorAttachment color{.view = out.create_view()};
    gpu::RenderPassEncoder pass = encoder.begin_render_pass({.label = "sample", .color_attachments = {&color, 1}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.draw(3);
    pass.end();
    queue().submit(encoder.finish());
    // The target has the same 4 x 4 size as each layer and the sampler is nearest, so every output
    // byte must equal its source texel exactly.
    const std::vector<std::byte> px = testing::read_texture(device(), out);
    for (uint32_t y = 0; y < kSize; ++y)
      for (uint32_t x = 0; x < kSize; ++x) {
        const std::byte* p = px.data() + (y * kSize + x) * 4;
        ASSERT_EQ(static_cast<int>(p[0]), 40 * int(layer + 1)) << "layer " << layer;
        ASSERT_EQ(static_cast<int>(p[1]), 10 * int(x));
        ASSERT_EQ(static_cast<int>(p[2]), 10 * int(y));
      }
  }
}

// Queue writes are staged and applied in order ahead of the next submission. Later writes do not
// reach back into work that was already submitted.
TEST_F(Layer, QueueWritesTakeEffectInSubmissionOrder) {
  gpu::Buffer buffer = device().create_buffer(
      {.label = "value", .size = 16, .usage = gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc});
  // Each snapshot copies the buffer into a new one and submits at once, capturing the buffer's
  // value as of that submission.
  auto snapshot = [&](const char* label) {
    gpu::Buffer copy = device().create_buffer(
        {.label = label, .size = 16, .usage = gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc});
    gpu::CommandEncoder encoder = device().create_command_encoder({.label = label});
    encoder.copy_buffer_to_buffer(buffer, 0, copy, 0, 16);
    queue().submit(encoder.finish());
    return copy;
  };
  // Fills all 16 bytes, so every snapshot copies a fully defined value.
  auto write = [&](uint32_t v) {
    const uint32_t words[4] = {v, v, v, v};
    queue().write_buffer(buffer, 0, words, sizeof words);
  };
  // Reads back the whole buffer and returns its first 32-bit word.
  auto first_word = [&](const gpu::Buffer& b) {
    std::vector<std::byte> bytes = testing::read_buffer(device(), b);
    uint32_t v = 0;
    std::memcpy(&v, bytes.data(), 4);
    return v;
  };
  write(1);
  write(2);  // the later write to the same range wins
  gpu::Buffer a = snapshot("a");
  write(3);
  gpu::Buffer b = snapshot("b");
  write(4);  // not yet submitted: applies before the next submission
  EXPECT_EQ(first_word(a), 2u);
  EXPECT_EQ(first_word(b), 3u);
  EXPECT_EQ(first_word(buffer), 4u);
}

// Round 0 fills a buffer with 0xAB and layer 1 of a texture with 0x7F, waits for the GPU, then
// drops both. Round 1 creates resources of the same size and expects every byte to be zero,
// including layer 0, which was never written.
TEST_F(Layer, FreshBuffersAndTexturesReadAsZeros) {
  // Dirty memory first, so a fresh resource would likely reuse it.
  for (int round = 0; round < 2; ++round) {
    gpu::Buffer buffer = device().create_buffer(
        {.label = "fresh", .size = 4096, .usage = gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc});
    gpu::Texture texture = device().create_texture(
        {.label = "fresh", .size = {8, 8, 2}, .format = gpu::TextureFormat::Rgba16Float,
         .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
    if (round == 0) {
      queue().write_buffer(buffer, 0, std::vector<std::byte>(4096, std::byte{0xAB}));
      // 8 * 8 * 8 bytes is one 8 x 8 layer of 8-byte Rgba16Float texels. The empty layout stands
      // for packed rows.
      queue().write_texture({.texture = texture, .origin = {0, 0, 1}}, std::vector<std::byte>(8 * 8 * 8, std::byte{0x7F}),
                            {}, {8, 8, 1});
      device().wait_idle();
      continue;
    }
    for (std::byte b : testing::read_buffer(device(), buffer)) ASSERT_EQ(b, std::byte{0});
    for (uint32_t layer = 0; layer < 2; ++layer)
      for (std::byte b : testing::read_texture(device(), texture, 0, layer)) ASSERT_EQ(b, std::byte{0});
  }
}

// An invalid bind group is reported once, when it is created. Using it later produces no further
// message; the draw is dropped and the rest of the pass still runs.
TEST_F(Layer, MisuseIsReportedOnceAndTheWorkSkipped) {
  gpu::RenderPipeline pipeline = solid_pipeline(gpu::TextureFormat::Rgba8Unorm);
  // A bind group missing the pipeline's only binding.
  gpu::BindGroup group = device().create_bind_group(
      {.label = "incomplete", .layout = pipeline.get_bind_group_layout(0), .entries = {}});
  // take_errors drains the recorded messages, so the fixture's TearDown does not count this
  // expected one.
  EXPECT_FALSE(group.is_valid());
  const std::vector<std::string> errors = gpu_->take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "bind group \"incomplete\": binding 0 of its layout has no entry");

  gpu::Texture out = device().create_texture(
      {.label = "out", .size = {2, 2, 1}, .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  gpu::CommandEncoder encoder = device().create_command_encoder({.label = "skip"});
  const gpu::RenderPassColorAttachment color{.view = out.create_view(), .clear_value = {0, 1, 0, 1}};
  gpu::RenderPassEncoder pass = encoder.begin_render_pass({.label = "skip", .color_attachments = {&color, 1}});
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.draw(3);  // skipped: it uses the failed bind group
  pass.end();
  queue().submit(encoder.finish());
  const std::vector<std::byte> px = testing::read_texture(device(), out);
  // Byte 1 is the green channel of pixel (0, 0). Its value of 255 shows that the pass's clear ran
  // even though the draw was skipped.
  EXPECT_EQ(static_cast<int>(px[1]), 255);  // the clear still happened
  EXPECT_TRUE(gpu_->take_errors().empty());

  // Sizes are checked against the device's limits before Vulkan sees them.
  gpu::Texture huge = device().create_texture(
      {.label = "huge", .size = {1u << 30, 4, 1}, .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::TextureUsage::TextureBinding});
  EXPECT_FALSE(huge.is_valid());
  // A size this close to the 64-bit maximum exceeds any buffer limit and must be refused at
  // creation.
  gpu::Buffer big = device().create_buffer({.label = "big", .size = UINT64_MAX - 3, .usage = gpu::BufferUsage::Vertex});
  EXPECT_FALSE(big.is_valid());
  gpu::Buffer small = device().create_buffer({.label = "small", .size = 16, .usage = gpu::BufferUsage::CopyDst});
  // The end of this write, (2^64 - 4) + 8, wraps to 4 in 64 bits. A naive end-against-size check
  // would therefore pass, yet the write must still be reported as out of range.
  queue().write_buffer(small, UINT64_MAX - 3, std::vector<std::byte>(8));
  // The three errors come one each from the huge texture, the big buffer and the out-of-range
  // write.
  EXPECT_EQ(gpu_->take_errors().size(), 3u);
}

// The software device must offer TimestampQuery. The pass writes query 0 at its start and query 1
// at its end, with no draws in between.
TEST_F(Layer, TimestampsTimeAPass) {
  ASSERT_TRUE(device().has_feature(gpu::Feature::TimestampQuery));
  // Four queries resolve to 4 x 8 = 32 bytes, which fit in the 256-byte resolve buffer.
  gpu::QuerySet queries = device().create_query_set({.label = "timer", .count = 4});
  gpu::Buffer resolve = device().create_buffer(
      {.label = "resolve", .size = 256, .usage = gpu::BufferUsage::QueryResolve | gpu::BufferUsage::CopySrc});
  gpu::Texture out = device().create_texture({.label = "out", .size = {4, 4, 1}, .format = gpu::TextureFormat::Rgba8Unorm,
                                              .usage = gpu::TextureUsage::RenderAttachment});
  gpu::CommandEncoder encoder = device().create_command_encoder({.label = "timed"});
  const gpu::RenderPassColorAttachment color{.view = out.create_view()};
  gpu::RenderPassEncoder pass = encoder.begin_render_pass(
      {.label = "timed", .color_attachments = {&color, 1},
       .timestamp_writes = gpu::RenderPassTimestampWrites{.query_set = queries, .beginning_of_pass_write_index = 0,
                                                          .end_of_pass_write_index = 1}});
  pass.end();
  encoder.resolve_query_set(queries, 0, 4, resolve, 0);  // 2 and 3 were never written: zeros
  queue().submit(encoder.finish());
  std::vector<std::byte> bytes = testing::read_buffer(device(), resolve);
  // The tick values are compared only with each other and with zero. They are never converted to
  // time.
  uint64_t ticks[4];
  std::memcpy(ticks, bytes.data(), sizeof ticks);
  EXPECT_GT(ticks[0], 0u);
  EXPECT_GE(ticks[1], ticks[0]);
  EXPECT_EQ(ticks[2], 0u);
  EXPECT_EQ(ticks[3], 0u);
}

// The mapped range is non-empty only between a successful map callback and unmap. Its size and
// access follow the mapped subrange and the map mode.
TEST_F(Layer, MappedRangeFollowsTheMapState) {
  gpu::Buffer buffer = device().create_buffer(
      {.label = "map", .size = 64, .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  EXPECT_TRUE(buffer.get_const_mapped_range().empty());
  gpu::MapAsyncStatus status = gpu::MapAsyncStatus::Error;
  bool called = false;
  // status and called are assigned with the comma operator inside a single statement.
  buffer.map_async(gpu::MapMode::Read, 0, 32, [&](gpu::MapAsyncStatus s) { status = s, called = true; });
  EXPECT_FALSE(called);  // only inside a poll or wait
  device().wait_idle();
  ASSERT_TRUE(called);
  EXPECT_EQ(status, gpu::MapAsyncStatus::Success);
  EXPECT_EQ(buffer.get_const_mapped_range().size(), 32u);
  // Bytes 32 to 40 lie outside the mapped range 0 to 32, so that request yields an empty span.
  EXPECT_TRUE(buffer.get_const_mapped_range(32, 8).empty());
  EXPECT_TRUE(buffer.get_mapped_range().empty());  // mapped for reading only
  buffer.unmap();
  EXPECT_TRUE(buffer.get_const_mapped_range().empty());
  bool done = false;
  // Nothing has been submitted at this point. The loop polls until poll returns true, and the
  // callback is expected to have run by then.
  queue().on_submitted_work_done([&] { done = true; });
  while (!device().poll()) {
  }
  EXPECT_TRUE(done);
}

// Checks that mapped_at_creation memory starts zeroed and that mapped-range subspans alias the
// same memory. It then copies a strided region into a texture.
TEST_F(Layer, MapWriteBufferCopiesIntoATextureRegion) {
  // Rows 256 bytes apart from offset 256: a 3 x 2 region of Rg8 texels at (1, 1) of a 4 x 3 texture.
  gpu::Buffer upload = device().create_buffer({.label = "upload", .size = 768,
                                               .usage = gpu::BufferUsage::MapWrite | gpu::BufferUsage::CopySrc,
                                               .mapped_at_creation = true});
  std::span<std::byte> bytes = upload.get_mapped_range();
  ASSERT_EQ(bytes.size(), 768u);
  // Memory returned by mapped_at_creation must read as zeros before anything is written into it.
  for (std::byte b : bytes) ASSERT_EQ(b, std::byte{0});
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t i = 0; i < 6; ++i) bytes[256 + 256 * y + i] = std::byte(10 * y + i + 1);
  // A subrange request returns a pointer into the same mapping, not a separate copy.
  EXPECT_EQ(upload.get_mapped_range(256, 6).data(), bytes.data() + 256);
  upload.unmap();
  EXPECT_TRUE(upload.get_mapped_range().empty());
  gpu::Texture texture = device().create_texture({.label = "target", .size = {4, 3, 1}, .format = gpu::TextureFormat::Rg8Unorm,
                                                  .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
  gpu::CommandEncoder encoder = device().create_command_encoder({.label = "upload"});
  // Each row of the region is 3 texels of 2 bytes, so 6 bytes. The row values are 1 to 6 and 11 to
  // 16, and rows_per_image = 2 covers both rows.
  encoder.copy_buffer_to_texture({.buffer = upload, .layout = {.offset = 256, .bytes_per_row = 256, .rows_per_image = 2}},
                                 {.texture = texture, .origin = {1, 1, 0}}, {3, 2, 1});
  queue().submit(encoder.finish());
  const std::vector<std::byte> px = testing::read_texture(device(), texture);
  // A 4 x 3 Rg8Unorm texture is 8 bytes per row, so 24 bytes in total.
  ASSERT_EQ(px.size(), 24u);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t i = 0; i < 8; ++i) {
      // Texel x = 1 starts at byte 2 of a row. Row 1, byte 2 must therefore hold the first
      // uploaded byte, 1.
      const bool inside = y >= 1 && i >= 2;
      EXPECT_EQ(px[8 * y + i], inside ? std::byte(10 * (y - 1) + (i - 2) + 1) : std::byte{0}) << y << " " << i;
    }
}

// Mapping a buffer for writing must wait until the GPU has finished reading it. Writing after the
// callback must not change what the earlier copy delivered.
TEST_F(Layer, MapForWritingAnswersOnceTheGpuHasReadTheBuffer) {
  // A copy large enough to keep the software driver busy past the first poll.
  constexpr uint32_t kSide = 2048;
  // 2048 * 2048 * 4 bytes is 16 MiB, with rows of 8192 bytes, which is a multiple of 256.
  gpu::Buffer upload = device().create_buffer({.label = "upload", .size = uint64_t(kSide) * kSide * 4,
                                               .usage = gpu::BufferUsage::MapWrite | gpu::BufferUsage::CopySrc,
                                               .mapped_at_creation = true});
  std::span<std::byte> bytes = upload.get_mapped_range();
  std::memset(bytes.data(), 0x11, bytes.size());
  upload.unmap();
  gpu::Texture texture = device().create_texture({.label = "target", .size = {kSide, kSide, 1},
                                                  .format = gpu::TextureFormat::Rgba8Unorm,
                                                  .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
  gpu::CommandEncoder encoder = device().create_command_encoder({.label = "upload"});
  encoder.copy_buffer_to_texture({.buffer = upload, .layout = {.bytes_per_row = kSide * 4}}, {.texture = texture},
                                 {kSide, kSide, 1});
  queue().submit(encoder.finish());
  bool done = false, mapped = false;
  queue().on_submitted_work_done([&] { done = true; });
  upload.map_async(gpu::MapMode::Write, 0, gpu::kWholeSize, [&](gpu::MapAsyncStatus s) {
    EXPECT_EQ(s, gpu::MapAsyncStatus::Success);
    mapped = true;
  });
  EXPECT_TRUE(upload.get_mapped_range().empty());  // not before the callback
  // The loop requires that the map callback never fires before the queue's work-done callback.
  while (!mapped) {
    device().poll();
    EXPECT_TRUE(!mapped || done);
  }
  bytes = upload.get_mapped_range();
  ASSERT_EQ(bytes.size(), upload.size());
  // If the copy had not finished reading the buffer, some texels would show 0x22 instead of 0x11.
  std::memset(bytes.data(), 0x22, bytes.size());  // the GPU read the earlier bytes already
  for (std::byte b : testing::read_texture(device(), texture)) ASSERT_EQ(b, std::byte{0x11});
}

// Each misuse here produces exactly one message: buffers "a", "b" and "c" fail at creation, and
// the write-mode map of a MapRead buffer fails at once.
TEST_F(Layer, MapWriteAndBufferToTextureMisuseIsReported) {
  const auto map_write = gpu::BufferUsage::MapWrite | gpu::BufferUsage::CopySrc;
  EXPECT_FALSE(device().create_buffer({.label = "a", .size = 16, .usage = gpu::BufferUsage::MapWrite | gpu::BufferUsage::CopyDst})
                   .is_valid());
  EXPECT_FALSE(device().create_buffer({.label = "b", .size = 16, .usage = gpu::BufferUsage::CopySrc, .mapped_at_creation = true})
                   .is_valid());
  EXPECT_FALSE(device().create_buffer({.label = "c", .size = 6, .usage = map_write, .mapped_at_creation = true}).is_valid());
  gpu::Buffer readable = device().create_buffer(
      {.label = "readable", .size = 1024, .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  gpu::MapAsyncStatus status = gpu::MapAsyncStatus::Success;
  // The callback runs inside the call with Error, which is why status can be checked right away
  // without polling.
  readable.map_async(gpu::MapMode::Write, 0, gpu::kWholeSize, [&](gpu::MapAsyncStatus s) { status = s; });
  EXPECT_EQ(status, gpu::MapAsyncStatus::Error);
  std::vector<std::string> errors = gpu_->take_errors();
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0], "buffer \"a\": MapWrite combines only with CopySrc");
  EXPECT_NE(errors[1].find("mapped_at_creation"), std::string::npos);
  EXPECT_NE(errors[2].find("mapped_at_creation"), std::string::npos);
  EXPECT_EQ(errors[3], "buffer \"readable\": map_async for writing without MapWrite usage");

  // upload stays mapped for the rest of the test, because unmap is never called on it.
  gpu::Buffer upload = device().create_buffer({.label = "upload", .size = 1024, .usage = map_write, .mapped_at_creation = true});
  gpu::Texture texture = device().create_texture({.label = "target", .size = {8, 4, 1}, .format = gpu::TextureFormat::Rgba8Unorm,
                                                  .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
  gpu::Texture sampled = device().create_texture({.label = "sampled", .size = {8, 4, 1}, .format = gpu::TextureFormat::Rgba8Unorm,
                                                  .usage = gpu::TextureUsage::TextureBinding});
  gpu::CommandEncoder encoder = device().create_command_encoder({.label = "misuse"});
  // Records one copy, then drains and counts the errors it caused. Only the last two calls are
  // expected to add no error.
  const auto copy = [&](const gpu::Buffer& b, gpu::TexelCopyBufferLayout layout, const gpu::Texture& t, gpu::Origin3D origin,
                        gpu::Extent3D size) {
    encoder.copy_buffer_to_texture({.buffer = b, .layout = layout}, {.texture = t, .origin = origin}, size);
    return gpu_->take_errors().size();
  };
  // The texture is 8 x 4 Rgba8Unorm, so one row is 32 bytes. Multi-row copies must use a pitch
  // that is a multiple of 256.
  EXPECT_EQ(copy(upload, {.bytes_per_row = 32}, texture, {}, {8, 2, 1}), 1u);     // pitch not a multiple of 256
  EXPECT_EQ(copy(upload, {}, texture, {}, {8, 2, 1}), 1u);                        // packed, but two rows
  EXPECT_EQ(copy(upload, {.offset = 2}, texture, {}, {8, 1, 1}), 1u);             // offset not of a texel
  // 1000 + 32 = 1032 bytes, which exceeds the 1024-byte buffer.
  EXPECT_EQ(copy(upload, {.offset = 1000}, texture, {}, {8, 1, 1}), 1u);          // beyond the buffer
  EXPECT_EQ(copy(upload, {.bytes_per_row = 256}, texture, {}, {8, 5, 1}), 1u);   // beyond the texture
  // An origin x of 4 plus a width of 8 reaches x = 12, past the texture's width of 8.
  EXPECT_EQ(copy(upload, {.bytes_per_row = 256}, texture, {4, 0, 0}, {8, 1, 1}), 1u);
  EXPECT_EQ(copy(readable, {.bytes_per_row = 256}, texture, {}, {8, 4, 1}), 1u);  // no CopySrc
  EXPECT_EQ(copy(upload, {.bytes_per_row = 256}, sampled, {}, {8, 4, 1}), 1u);    // no CopyDst
  EXPECT_EQ(copy(upload, {.bytes_per_row = 256}, texture, {}, {8, 4, 1}), 0u);    // 3 x 256 + 32 bytes fit
  // 992 + 32 = 1024 bytes, so the copy ends exactly at the end of the buffer.
  EXPECT_EQ(copy(upload, {.offset = 992}, texture, {}, {8, 1, 1}), 0u);           // one packed row at the end
  // Recorded while the buffer is mapped: the submission is refused.
  queue().submit(encoder.finish());
  // Finishing the encoder raised no error. The one error comes from submitting commands that use a
  // buffer which is still mapped.
  errors = gpu_->take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("uses the mapped buffer \"upload\""), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace gpu_tests
