#include <cmath>

#include "overlay_fixture.hpp"

namespace tessarin {
namespace {

using testing_overlay::Frame;

class Drawing : public testing::Test {
 protected:
  Drawing() : overlay(testing_overlay::shared_context()) {}
  void start() { overlay.begin_frame(0.0, 0.0f, testing_overlay::metrics(320, 200), false, Frame().input); }
  void boxes(int n, int changed = -1) {
    for (int i = 0; i < n; ++i) {
      overlay.rect(Rect{float(i % 300), float(i / 300), 1, 1}, Color{1, 1, 1, i == changed ? 0.5f : 1.0f}, 0.0f);
    }
  }
  Overlay overlay;
  gpu::Queue& queue() { return testing_overlay::shared_context().queue; }
};

TEST_F(Drawing, InstanceUploadsTable) {
  struct Step {
    int count;
    int changed;
    std::uint64_t written;
    std::uint64_t capacity;
    bool uploaded = true;  // false: a frame drawn but never uploaded (an idle frame)
  };
  const Step steps[] = {
      {100, -1, 100, 256},  // fits the initial buffer
      {300, -1, 300, 512},  // grows to the next power of two: the new buffer gets everything,
                            // also the first 100 that equal last frame's
      {300, -1, 0, 512},    // identical frame: nothing
      {300, 299, 1, 512},   // only the last differs
      {300, 10, 290, 512},  // one more than the last frame and its first difference at 10: 10 .. end
      {301, -1, 291, 512},  // back to unchanged but one longer: from 10 (the change of last frame) to the end
      {301, -1, 0, 512},
      {301, 5, 0, 512, false},
      {301, -1, 0, 512},    // against the last upload, not the frame drawn since
      {200, 7, 193, 512},   // shorter: from the first difference to the new end
      {200, -1, 1, 512},    // 7 back as it was: the count is equal, so only it
      {200, -1, 0, 512},
  };
  for (const Step& s : steps) {
    start();
    boxes(s.count, s.changed);
    if (!s.uploaded) continue;
    overlay.upload(queue());
    EXPECT_EQ(overlay.upload_stats().instances_written, s.written) << s.count << " " << s.changed;
    EXPECT_EQ(overlay.instance_capacity(), s.capacity);
    overlay.upload(queue());  // again in the same frame: nothing left to write
    EXPECT_EQ(overlay.upload_stats().instances_written, 0u);
  }
}

TEST_F(Drawing, SpanOfDifferingInstances) {
  std::vector<OverlayInstance> a(5), b(5);
  b[1].rect[0] = 1.0f;
  b[3].data[0] = 2;
  EXPECT_EQ(instance_upload_span(a, b).first, 1u);
  EXPECT_EQ(instance_upload_span(a, b).end, 4u);
  EXPECT_GE(instance_upload_span(a, a).first, instance_upload_span(a, a).end);
  std::vector<OverlayInstance> longer(6);
  EXPECT_EQ(instance_upload_span(a, longer).first, 5u);
  EXPECT_EQ(instance_upload_span(a, longer).end, 6u);
  // Gathered one pushed instance at a time, the span is the same.
  using Lists = std::pair<const std::vector<OverlayInstance>*, const std::vector<OverlayInstance>*>;
  for (const auto& [previous, current] : {Lists{&a, &b}, {&b, &a}, {&a, &longer}, {&longer, &b}, {&a, &a}}) {
    InstanceDiff diff;
    for (std::size_t i = 0; i < current->size(); ++i) diff.note(*previous, i, (*current)[i]);
    const InstanceSpan want = instance_upload_span(*previous, *current);
    const InstanceSpan got = diff.span(previous->size(), current->size());
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.end, want.end);
  }
  // Every lane of every field counts; float lanes compare as floats.
  for (std::size_t lane = 0; lane < 24; ++lane) {
    OverlayInstance changed{};
    if (lane / 4 == 4) {
      changed.data[lane % 4] = 1;
    } else {
      std::array<float, 4>* fields[] = {&changed.rect, &changed.uv, &changed.color, &changed.bands, nullptr, &changed.shape};
      (*fields[lane / 4])[lane % 4] = 1.0f;
    }
    EXPECT_FALSE(same_instance(OverlayInstance{}, changed)) << lane;
  }
  OverlayInstance negative_zero{}, not_a_number{};
  negative_zero.shape[3] = -0.0f;
  not_a_number.color[3] = std::nanf("");
  EXPECT_TRUE(same_instance(OverlayInstance{}, negative_zero));
  EXPECT_FALSE(same_instance(not_a_number, not_a_number));
  EXPECT_EQ(next_power_of_two(0), 1u);
  EXPECT_EQ(next_power_of_two(1), 1u);
  EXPECT_EQ(next_power_of_two(300), 512u);
  EXPECT_EQ(next_power_of_two(16385), 32768u);
}

TEST_F(Drawing, BandArrayGrowthReplacesTheBufferAndTheGlobals) {
  start();
  overlay.upload(queue());
  EXPECT_EQ(overlay.upload_stats().uniform_writes, 1u);  // first frame: the uniforms change from zero
  overlay.band_array().items.resize(16384, 7);
  overlay.upload(queue());
  EXPECT_EQ(overlay.upload_stats().band_bytes, 16384u * 4);
  EXPECT_EQ(overlay.upload_stats().globals_rebuilt, 0u);
  EXPECT_EQ(overlay.upload_stats().uniform_writes, 0u);
  overlay.band_array().items.push_back(8);
  overlay.upload(queue());
  EXPECT_EQ(overlay.bands().capacity, 32768u);
  EXPECT_EQ(overlay.bands().size_bytes, 32768u * 4);
  EXPECT_EQ(overlay.upload_stats().band_bytes, 16385u * 4);  // a full re-upload
  EXPECT_EQ(overlay.upload_stats().globals_rebuilt, 1u);
  overlay.upload(queue());
  EXPECT_EQ(overlay.upload_stats().band_bytes, 0u);
  overlay.curve_array().items.push_back({1, 2, 3, 4});
  overlay.upload(queue());
  EXPECT_EQ(overlay.upload_stats().curve_bytes, 16u);
  EXPECT_EQ(overlay.upload_stats().globals_rebuilt, 0u);
  // A viewport change rewrites the uniforms once.
  overlay.begin_frame(0.0, 0.0f, testing_overlay::metrics(640, 400), false, Frame().input);
  overlay.upload(queue());
  EXPECT_EQ(overlay.upload_stats().uniform_writes, 1u);
}

TEST_F(Drawing, CommandRule) {
  std::vector<DrawCommand> commands;
  push_command(commands, 0, Blend::Normal, std::nullopt);
  push_command(commands, 1, Blend::Normal, std::nullopt);
  push_command(commands, 2, Blend::Normal, 0u);
  push_command(commands, 3, Blend::Normal, std::nullopt);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].instance_end, 2u);
  EXPECT_EQ(commands[1].picture_present, 1u);
  EXPECT_EQ(commands[2].instance_start, 3u);
  push_command(commands, 4, Blend::Exclusion, std::nullopt);  // another blend
  push_command(commands, 5, Blend::Exclusion, std::nullopt);
  push_command(commands, 6, Blend::Exclusion, 1u);
  push_command(commands, 7, Blend::Exclusion, 1u);  // same picture extends
  push_command(commands, 8, Blend::Exclusion, 0u);  // another picture starts a run
  ASSERT_EQ(commands.size(), 6u);
  EXPECT_EQ(commands[4].instance_end, 8u);
}

TEST_F(Drawing, DifferenceDrawsAsExclusionAndWarnsOnce) {
  GpuContext& gpu = testing_overlay::shared_context();
  gpu::Texture target = gpu.device.create_texture({.label = "test-target", .size = {32, 32, 1},
                                                   .format = gpu.surface_format,
                                                   .usage = gpu::TextureUsage::RenderAttachment});
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 2; ++frame) {
    start();
    overlay.blend = Blend::Difference;
    overlay.rect(Rect{1, 1, 8, 8}, Color{1, 1, 1, 1}, 0.0f);
    overlay.blend = Blend::Normal;
    overlay.rect(Rect{10, 10, 8, 8}, Color{1, 1, 1, 1}, 0.0f);
    overlay.upload(gpu.queue);
    gpu::CommandEncoder encoder = gpu.device.create_command_encoder({.label = "test"});
    const gpu::RenderPassColorAttachment colour{.view = target.create_view(), .load_op = gpu::LoadOp::Clear,
                                                .store_op = gpu::StoreOp::Store};
    gpu::RenderPassEncoder pass = encoder.begin_render_pass({.label = "final", .color_attachments = {&colour, 1}});
    overlay.draw(pass);
    pass.end();
    gpu.device.wait_for(gpu.queue.submit(encoder.finish()));
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[tessarin-native] Blend::Difference needs overlay.set_backdrop(\xE2\x80\xA6): drawing Blend::Exclusion "
            "until it has one\n");
}

}  // namespace
}  // namespace tessarin
