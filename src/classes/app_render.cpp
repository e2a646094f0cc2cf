// App::render: the uniform blocks (written only when their bytes changed), the scene pass, the
// post-processing chain and, once the frame target is acquired, the final pass with the
// painter layer and the overlay at its end.
#include "classes/app.hpp"
#include "gpu/gpu_context.hpp"
#include "gpu/gpu_timer.hpp"
#include "overlay/overlay.hpp"

namespace portfolio {

void App::render(tessarin::RenderFrame& frame) {
  tessarin::GpuContext& gpu = frame.gpu;
  gpu::Queue& queue = gpu.queue;

  // Uniform values; the first frame reprojects onto itself.
  const Mat4 tower = rotation_y(camera_.yaw);
  if (frame_counter_ == 0) {
    previous_tower_ = tower;
    previous_view_projection_ = camera_.view_projection;
  }
  SceneFrame scene{.view_projection = camera_.view_projection,
                   .yaw = camera_.yaw,
                   .eye = camera_.eye,
                   .pointer_x = tower_.pointer_smoothed.x,
                   .pointer_y = tower_.pointer_smoothed.y,
                   .label_rows = label_rows_};
  for (int i = 0; i < 3; ++i) scene.core_points[i] = camera_.core_points[i];
  scene_block_.current = make_scene_uniforms(scene, look_);
  post_block_.current = make_post_uniforms({.projection = camera_.projection,
                                            .view_projection = camera_.view_projection,
                                            .tower = tower,
                                            .previous_view_projection = previous_view_projection_,
                                            .previous_tower = previous_tower_,
                                            .width = post_.size.width,
                                            .height = post_.size.height,
                                            .frame_counter = frame_counter_,
                                            .motion_clock = tower_.motion_clock,
                                            .dt = frame.dt},
                                           look_);

  // Media results from the workers (with their uploads) and the focused clip's newest frame.
  handle_media_results(frame.encoder.encoder());

  // New glyph tiles go into the atlas once; their bytes are freed with the list.
  for (const GlyphUpload& upload : painter_.pending_uploads) {
    queue.write_texture({.texture = painter_gpu_.glyphs, .origin = {upload.x, upload.y, 0}},
                        std::as_bytes(std::span(upload.bytes)),
                        {.bytes_per_row = 2 * upload.width, .rows_per_image = upload.height},
                        {upload.width, upload.height, 1});
    ++glyph_uploads_;
  }
  painter_.pending_uploads.clear();

  // The painter's "screen" block follows the frame target's pixel size.
  painter_gpu_.screen_block.current = {static_cast<float>(frame.metrics.pixel_width),
                                   static_cast<float>(frame.metrics.pixel_height), 0.0f, 0.0f};
  if (painter_gpu_.screen_block.take_changed()) {
    queue.write_buffer(painter_gpu_.screen, 0, &painter_gpu_.screen_block.current, sizeof(Vec4));
  }

  // The painter buffer grows to fit the frame's instances, which the frame's encoder copies from
  // the upload buffer they were written into, or which are written whole.
  gpu::CommandEncoder& encoder = frame.encoder.encoder();
  painter_gpu_.instance_count = painter_.instances.size();
  if (const std::uint64_t capacity = painter_capacity_for(painter_gpu_.instance_count, painter_gpu_.capacity);
      capacity != painter_gpu_.capacity) {
    painter_gpu_.capacity = capacity;
    painter_gpu_.instances = gpu.device.create_buffer({.label = "painter", .size = capacity * 96,
                                                   .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  }
  painter_gpu_.uploads->upload(queue, encoder, painter_.instances, painter_gpu_.instances);

  if (scene_block_.take_changed()) {
    queue.write_buffer(scene_buffer_, 0, &scene_block_.current, sizeof(SceneUniforms));
    ++scene_uniform_writes_;
  }

  // Scene pass: 4 samples resolved into "scene-lens"; the depth is kept for the motion pass.
  {
    const RenderTargets& targets = post_.targets;
    const gpu::RenderPassColorAttachment color{.view = targets.samples.view,
                                               .resolve_target = targets.scene_lens.view,
                                               .load_op = gpu::LoadOp::Clear,
                                               .store_op = gpu::StoreOp::Discard,
                                               .clear_value = {0.0, 0.0, 0.0, 1.0}};
    gpu::RenderPassEncoder pass = encoder.begin_render_pass({
        .label = "scene",
        .color_attachments = {&color, 1},
        .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
            .view = targets.depth.view, .depth_load_op = gpu::LoadOp::Clear,
            .depth_store_op = gpu::StoreOp::Store, .depth_clear_value = 1.0f},
        .timestamp_writes = frame.timer ? frame.timer->begin_pass("scene") : std::nullopt,
    });
    std::size_t current = draws_.pipelines.size();
    for (const SceneDraw& draw : draws_.draws) {
      if (draw.instance_count == 0 || draw.vertex_count == 0) continue;
      if (draw.pipeline != current) {
        current = draw.pipeline;
        pass.set_pipeline(draws_.pipelines[current].pipeline);
        pass.set_bind_group(0, draws_.pipelines[current].group0);
      }
      pass.set_bind_group(1, draw.material_group);
      pass.set_vertex_buffer(0, draw.vertices);
      pass.set_vertex_buffer(1, draw.instances);
      pass.draw(draw.vertex_count, draw.instance_count);
    }
    pass.end();
  }

  if (post_block_.take_changed()) {
    queue.write_buffer(post_.post, 0, &post_block_.current, sizeof(PostUniforms));
    ++post_uniform_writes_;
  }
  post_.record(encoder, frame.timer);

  previous_tower_ = tower;
  previous_view_projection_ = camera_.view_projection;
  ++frame_counter_;

  if (!frame.encoder.acquire_target()) return;

  gpu::CommandEncoder& final_encoder = frame.encoder.encoder();
  const gpu::RenderPassColorAttachment color{.view = frame.encoder.target_view(),
                                             .load_op = gpu::LoadOp::Clear,
                                             .store_op = gpu::StoreOp::Store,
                                             .clear_value = {0.0, 0.0, 0.0, 1.0}};
  gpu::RenderPassEncoder pass = final_encoder.begin_render_pass({
      .label = "final",
      .color_attachments = {&color, 1},
      .timestamp_writes = frame.timer ? frame.timer->begin_pass("final") : std::nullopt,
  });
  pass.set_pipeline(post_.passes.final.pipeline);
  pass.set_bind_group(0, post_.composer.final);
  pass.set_vertex_buffer(0, post_.triangle);
  pass.draw(3, 1);
  if (painter_gpu_.instance_count > 0) {
    pass.set_pipeline(painter_gpu_.pipeline);
    pass.set_bind_group(0, painter_gpu_.bind_group);
    pass.set_vertex_buffer(0, painter_gpu_.instances, 0, painter_gpu_.instance_count * 96);
    pass.draw(4, static_cast<std::uint32_t>(painter_gpu_.instance_count));
  }
  frame.overlay.draw(pass);
  pass.end();
}

}  // namespace portfolio
