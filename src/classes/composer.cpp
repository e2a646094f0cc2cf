/*
 * Builds the post-processing chain's GPU side and records its passes. RenderTargets holds the
 * textures at the render size, and Composer holds the bind groups that tie each fullscreen pass to
 * the views it samples. The composer refers to the target views, so it is rebuilt whenever the
 * targets are. PostChain::create starts at 1x1 and set_render_size resizes it. record then runs
 * motion, lens, the bloom prefilter, the downsample steps and the upsample steps, each pass
 * reading what an earlier one wrote.
 */
#include "classes/composer.hpp"

#include <algorithm>

#include "gpu/gpu_context.hpp"

namespace portfolio {

namespace {

// Used by targets that one pass renders into and a later pass samples.
constexpr gpu::TextureUsages sampled_attachment =
    gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment;

// Creates a 2D texture with a single mip level and its default view, and records the descriptor
// values alongside them.
RenderTarget make_target(const gpu::Device& device, std::string_view label, std::uint32_t width,
                         std::uint32_t height, std::uint32_t samples, gpu::TextureFormat format,
                         gpu::TextureUsages usage) {
  RenderTarget target{.label = label, .format = format, .height = height, .sample_count = samples,
                      .usage = usage, .width = width};
  target.texture = device.create_texture({.label = label,
                                          .size = {width, height, 1},
                                          .mip_level_count = 1,
                                          .sample_count = samples,
                                          .format = format,
                                          .usage = usage});
  target.view = target.texture.create_view();
  return target;
}

}  // namespace

// One single-sample target per level, sized by bloom_level_size for that level index; all levels
// share the label.
std::vector<RenderTarget> make_bloom_chain(const gpu::Device& device, std::string_view label,
                                           std::uint32_t width, std::uint32_t height,
                                           gpu::TextureFormat format, std::uint32_t level_count) {
  std::vector<RenderTarget> chain;
  chain.reserve(level_count);
  for (std::uint32_t i = 0; i < level_count; ++i) {
    const Extent size = bloom_level_size(width, height, i);
    chain.push_back(make_target(device, label, size.width, size.height, 1, format, sampled_attachment));
  }
  return chain;
}

RenderTargets RenderTargets::create(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  // A zero dimension is raised to 1 so that no texture is created with an empty extent.
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  RenderTargets t;
  t.width = width;
  t.height = height;
  t.bloom_down = make_bloom_chain(device, "bloom-down", width, height, gpu::TextureFormat::Rgba16Float,
                                  bloom_down_levels);
  t.bloom_up = make_bloom_chain(device, "bloom-up", width, height, gpu::TextureFormat::Rgba16Float,
                                bloom_up_levels);
  // Depth and samples use 4 samples to match the multisampled scene pass. Depth is also sampled
  // later (as tDepth in the motion pass). Samples can only be rendered into, since the scene pass
  // resolves it into scene-lens and discards it.
  t.depth = make_target(device, "depth", width, height, 4, gpu::TextureFormat::Depth32Float, sampled_attachment);
  t.scene_lens = make_target(device, "scene-lens", width, height, 1, gpu::TextureFormat::Rgba16Float,
                             sampled_attachment);
  t.samples = make_target(device, "samples", width, height, 4, gpu::TextureFormat::Rgba16Float,
                          gpu::TextureUsage::RenderAttachment);
  t.motion = make_target(device, "motion", width, height, 1, gpu::TextureFormat::Rgba16Float, sampled_attachment);
  return t;
}

Composer Composer::create(const tessarin::GpuContext& gpu, const RenderTargets& targets,
                          const gpu::Buffer& post, const PostPasses& passes) {
  // Builds bind group 0 for a pass from at most four entries: the uniforms if asked, the linear
  // sampler, tSource, and an optional second view under the given name.
  const auto group = [&gpu, &post](const FullscreenPass& pass, const gpu::TextureView& source,
                                   std::string_view second_name, const gpu::TextureView* second,
                                   bool with_uniforms) {
    NamedResource resources[4];
    std::size_t count = 0;
    if (with_uniforms) resources[count++] = NamedResource::of("uniforms", post);
    resources[count++] = NamedResource::of("linearSampler", gpu.linear);
    resources[count++] = NamedResource::of("tSource", source);
    if (second) resources[count++] = NamedResource::of(second_name, *second);
    return make_bind_group(gpu.device, *pass.shader, pass.pipeline.get_bind_group_layout(0), 0,
                           std::span(resources, count));
  };

  Composer c;
  const auto& down = targets.bloom_down;
  const auto& up = targets.bloom_up;
  // There is one group per downsample step, reading down[i]: one fewer than the down levels and at
  // most 5. For example, 6 levels give groups reading levels 0 to 4, and record writes level i
  // with group i-1.
  for (std::size_t i = 0; i + 1 < down.size() && i < 5; ++i) {
    c.downsample.push_back(group(passes.bloom_down, down[i].view, {}, nullptr, false));
  }
  // The final pass combines scene-lens with up[0], the last upsample output, so the up chain must
  // not be empty.
  c.final = group(passes.final, targets.scene_lens.view, "tSecond", &up[0].view, true);
  c.lens = group(passes.lens, targets.motion.view, {}, nullptr, true);
  // Motion reads scene-lens and depth into the motion target, and lens reads motion back into
  // scene-lens, so scene-lens is both a source and a destination within a frame.
  c.motion = group(passes.motion, targets.scene_lens.view, "tDepth", &targets.depth.view, true);
  c.prefilter = group(passes.bloom_prefilter, targets.scene_lens.view, {}, nullptr, true);
  // Upsample group i reads up[i+1] as its source, except the last, which reads down[i+1]; down[i]
  // serves as tSecond. For example, with 3 up levels the groups read down[3]+down[2],
  // up[2]+down[1] and up[1]+down[0], which needs more down levels than up levels.
  for (std::size_t i = 0; i < up.size(); ++i) {
    const bool last = i + 1 == up.size();
    const gpu::TextureView& source = last ? down[i + 1].view : up[i + 1].view;
    c.upsample.push_back(group(passes.bloom_up, source, "tSecond", &down[i].view, true));
  }
  return c;
}

}  // namespace portfolio

namespace portfolio {

// Each side is clamped to 1..limit, and the limit is at least 1; for example, 5000x0 with a limit
// of 4096 gives 4096x1.
Extent clamp_render_size(Extent size, std::uint32_t max_dimension) {
  const std::uint32_t limit = std::max<std::uint32_t>(max_dimension, 1);
  return {std::clamp<std::uint32_t>(size.width, 1, limit), std::clamp<std::uint32_t>(size.height, 1, limit)};
}

PostChain PostChain::create(const tessarin::GpuContext& gpu, gpu::TextureFormat final_format) {
  const bool unchecked = gpu.unchecked_shaders != 0;
  const auto hdr = gpu::TextureFormat::Rgba16Float;
  // Every pass renders HDR except the final one, which uses the frame target's format. The targets
  // start at 1x1 until set_render_size gives the real size.
  PostChain chain{
      .passes = {FullscreenPass::create(gpu.device, unchecked, motion_program, hdr, "motion"),
                 FullscreenPass::create(gpu.device, unchecked, lens_program, hdr, "lens"),
                 FullscreenPass::create(gpu.device, unchecked, bloom_prefilter_program, hdr, "bloom-prefilter"),
                 FullscreenPass::create(gpu.device, unchecked, bloom_downsample_program, hdr, "bloom-down"),
                 FullscreenPass::create(gpu.device, unchecked, bloom_upsample_program, hdr, "bloom-up"),
                 FullscreenPass::create(gpu.device, unchecked, final_program, final_format, "final")},
      .post = gpu.device.create_buffer({.label = "post", .size = 208,
                                        .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}),
      .triangle = make_fullscreen_triangle(gpu.device),
      .targets = RenderTargets::create(gpu.device, 1, 1),
      .composer = {},
      .size = {1, 1},
  };
  // The composer is built last because its bind groups refer to the target views and the post
  // buffer that were just created.
  chain.composer = Composer::create(gpu, chain.targets, chain.post, chain.passes);
  return chain;
}

bool PostChain::set_render_size(const tessarin::GpuContext& gpu, Extent wanted) {
  const Extent clamped = clamp_render_size(wanted, gpu.device.limits().max_texture_dimension_2d);
  // When the clamped size is unchanged, nothing is reallocated and false is returned.
  if (clamped == size) return false;
  size = clamped;
  targets = RenderTargets::create(gpu.device, clamped.width, clamped.height);
  // The old bind groups refer to the replaced views, so the composer is rebuilt together with the
  // targets.
  composer = Composer::create(gpu, targets, post, passes);
  return true;
}

void PostChain::record(gpu::CommandEncoder& encoder, tessarin::GpuTimer* timer) const {
  passes.motion.draw(encoder, targets.motion.view, composer.motion, triangle, timer);
  passes.lens.draw(encoder, targets.scene_lens.view, composer.lens, triangle, timer);
  passes.bloom_prefilter.draw(encoder, targets.bloom_down[0].view, composer.prefilter, triangle, timer);
  // Bounded both by the down levels and by the downsample groups, so a mismatch between the two
  // cannot index past either.
  for (std::size_t i = 1; i < targets.bloom_down.size() && i - 1 < composer.downsample.size(); ++i) {
    passes.bloom_down.draw(encoder, targets.bloom_down[i].view, composer.downsample[i - 1], triangle, timer);
  }
  // Runs from the last index down to 0, so each up[i] is written after up[i+1], which it samples;
  // the first step reads the bottom of the down chain.
  for (std::size_t i = composer.upsample.size(); i-- > 0;) {
    passes.bloom_up.draw(encoder, targets.bloom_up[i].view, composer.upsample[i], triangle, timer);
  }
}

}  // namespace portfolio
