// Command encoders and render passes: validation at record time and a plain command list that
// the queue turns into Vulkan commands at submission (when the resources' states are known).
#include <algorithm>

#include "internal.hpp"

namespace tessarin::gpu {
using namespace detail;

namespace detail {

namespace {
std::string quoted(std::string_view label) { return "\"" + std::string(label) + "\""; }

template <class T>
T* take(std::vector<T*>& pool) {
  if (pool.empty()) return new T;
  T* object = pool.back();
  pool.pop_back();
  object->refs.store(1, std::memory_order_relaxed);
  object->valid = true;
  return object;
}
}  // namespace

// Pooled objects go back to their device's pool; the device may die with the last reference,
// taking the pool (and this object) with it, so nothing touches `this` after that release.
void CommandEncoderImpl::last_release() {
  // Empties the recorded command list so the encoder comes back from the pool with nothing
  // recorded in it.
  list.clear();
  // Moving the device into a local takes it out of the member; the push below runs while `d` still
  // holds the device, and the last reference may drop only when `d` goes out of scope.
  Ref<DeviceImpl> d = std::move(device);
  d->free_encoders.push_back(this);
}
void CommandBufferImpl::last_release() {
  list.clear();
  Ref<DeviceImpl> d = std::move(device);
  d->free_command_lists.push_back(this);
}
void RenderPassEncoderImpl::last_release() {
  // Drops the pass encoder's hold on its command encoder before it is pooled, so a pooled pass
  // encoder keeps no encoder alive.
  encoder = Ref<CommandEncoderImpl>();
  Ref<DeviceImpl> d = std::move(device);
  d->free_pass_encoders.push_back(this);
}

namespace {

// Gives the size of a mip level, never below 1: size 100 at mip 3 is 100 >> 3 = 12, and size 5 at
// mip 4 shifts to 0 and is raised to 1.
uint32_t mip_extent(uint32_t size, uint32_t mip) { return std::max(1u, size >> mip); }

struct PassState {
  CommandEncoderImpl* e;
  DeviceImpl* d;
  PassInfo* pass;
};

// The pass being recorded, or null when the encoder is not in a valid pass.
PassInfo* current_pass(CommandEncoderImpl* e) {
  if (!e->in_pass) return nullptr;
  PassInfo& pass = e->list.passes[e->pass_index];
  return pass.skip ? nullptr : &pass;
}

// Only the first error of a pass is reported; begin_render_pass clears the flag, so each pass can
// report once.
void draw_error(CommandEncoderImpl* e, const std::string& why) {
  if (e->draw_error_reported) return;
  e->draw_error_reported = true;
  e->device->validation("render pass of encoder " + quoted(e->label) + ": " + why);
}

}  // namespace
}  // namespace detail

CommandEncoder Device::create_command_encoder(const CommandEncoderDescriptor& desc) const {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  // A pooled encoder comes back with its reference count at 1 and marked valid, so the fields
  // below must be reset here.
  CommandEncoderImpl* e = take(d->free_encoders);
  e->device = Ref<DeviceImpl>::share(d);
  e->label = desc.label;
  e->in_pass = false;
  e->finished = false;
  return Access::adopt<CommandEncoder>(e);
}

RenderPassEncoder CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
  CommandEncoderImpl* e = impl<CommandEncoderImpl>(*this);
  DeviceImpl* d = e->device.get();
  // The pass encoder is created before any check so that a handle can be returned on every path,
  // including the failing ones.
  RenderPassEncoderImpl* p = take(d->free_pass_encoders);
  p->device = e->device;
  p->encoder = Ref<CommandEncoderImpl>::share(e);
  p->ended = false;
  RenderPassEncoder handle = Access::adopt<RenderPassEncoder>(p);
  auto name = [&] { return "render pass " + quoted(desc.label); };  // built only on failure
  // Passes cannot nest, and a finished encoder takes no passes. The returned handle is marked
  // ended, so every call on it returns at once.
  if (e->finished || e->in_pass) {
    d->validation(name() + ": its encoder " + quoted(e->label) + " is finished or already in a pass");
    p->ended = true;
    return handle;
  }
  // From here the encoder is in a pass, even if the checks below fail; end() must still be called
  // before more commands or finish().
  e->in_pass = true;
  // The index of the PassInfo about to be appended. BeginPass and EndPass carry it so that the
  // queue can find the pass's attachments.
  e->pass_index = static_cast<uint32_t>(e->list.passes.size());
  // Pipeline, bind groups and vertex buffers do not carry over from an earlier pass; draws in this
  // pass must set them again.
  e->pipeline = nullptr;
  std::fill(std::begin(e->groups), std::end(e->groups), nullptr);
  std::fill(std::begin(e->vertex_buffers), std::end(e->vertex_buffers), nullptr);
  e->draw_error_reported = false;
  // The pass record is appended even when validation fails, so pass_index stays valid for
  // current_pass and end(); the assignment makes every field start at its default.
  PassInfo& pass = e->list.passes.emplace_back();
  pass = PassInfo{};
  // A failure leaves the pass marked skip rather than removing it, so later commands in the pass
  // are ignored without further reports.
  auto fail = [&](const std::string& why) {
    d->validation(name() + ": " + why);
    pass.skip = true;
    return handle;
  };
  // On a lost device the pass is skipped without a validation message.
  if (d->lost) {
    pass.skip = true;
    return handle;
  }
  if (desc.color_attachments.size() > d->limits.max_color_attachments) return fail("too many colour attachments");
  if (desc.color_attachments.empty() && !desc.depth_stencil_attachment) return fail("has no attachment");
  bool sized = false;
  uint32_t samples = 0;
  // Returns an empty string when the view may be an attachment, otherwise the reason. An
  // attachment view must be live and from a texture with RenderAttachment usage, and it must cover
  // exactly one mip level and one layer; cube views are refused because they span several faces.
  auto check_view = [&](TextureViewImpl* v, const char* role) -> std::string {
    if (v == nullptr) return std::string(role) + " has no view";
    if (!v->valid || v->tex->destroyed) return std::string(role) + " view " + quoted(v->label) + " is invalid or destroyed";
    if (!v->tex->usage.contains(TextureUsage::RenderAttachment))
      return std::string(role) + " texture " + quoted(v->tex->label) + " lacks RenderAttachment usage";
    if (v->mip_count != 1 || v->layer_count != 1 || v->dimension == TextureViewDimension::Cube)
      return std::string(role) + " view " + quoted(v->label) + " covers more than one level and layer";
    return {};
  };
  // The first attachment checked sets the pass size and sample count, and every later one must
  // match both. Example: a 1024×768 texture viewed from base mip 1 fixes the pass at 512×384.
  auto same_size = [&](TextureViewImpl* v, const char* role) -> std::string {
    const uint32_t w = mip_extent(v->tex->size.width, v->base_mip), h = mip_extent(v->tex->size.height, v->base_mip);
    if (!sized) {
      pass.width = w;
      pass.height = h;
      samples = v->tex->samples;
      sized = true;
    } else if (pass.width != w || pass.height != h || samples != v->tex->samples) {
      return std::string(role) + " view " + quoted(v->label) + " differs in size or sample count";
    }
    return {};
  };
  for (const RenderPassColorAttachment& a : desc.color_attachments) {
    auto* v = impl<TextureViewImpl>(a.view);
    std::string why = check_view(v, "a colour attachment's");
    if (why.empty() && is_depth(v->format)) why = "colour attachment " + quoted(v->label) + " has a depth format";
    if (why.empty()) why = same_size(v, "colour attachment");
    if (!why.empty()) return fail(why);
    // color_count cannot run past the limit, because the attachment count was checked against
    // max_color_attachments above.
    PassColor& c = pass.colors[pass.color_count++];
    // The view is registered with the command list through keep, and the pointer that keep returns
    // is what the pass stores.
    c.view = static_cast<TextureViewImpl*>(e->list.keep(v));
    c.load = a.load_op;
    c.store = a.store_op;
    c.clear = a.clear_value;
    if (a.resolve_target) {
      auto* r = impl<TextureViewImpl>(a.resolve_target);
      why = check_view(r, "a resolve target's");
      // A resolve needs a multisampled source and a single-sample target with the same format and
      // with the pass's size at the target's base mip.
      if (why.empty() && (v->tex->samples == 1 || r->tex->samples != 1 || r->format != v->format ||
                          mip_extent(r->tex->size.width, r->base_mip) != pass.width ||
                          mip_extent(r->tex->size.height, r->base_mip) != pass.height))
        why = "resolve target " + quoted(r->label) + " does not match its multisampled attachment";
      if (!why.empty()) return fail(why);
      c.resolve = static_cast<TextureViewImpl*>(e->list.keep(r));
    }
  }
  if (desc.depth_stencil_attachment) {
    const RenderPassDepthStencilAttachment& a = *desc.depth_stencil_attachment;
    auto* v = impl<TextureViewImpl>(a.view);
    std::string why = check_view(v, "the depth attachment's");
    if (why.empty() && !is_depth(v->format)) why = "depth attachment " + quoted(v->label) + " has no depth format";
    if (why.empty()) why = same_size(v, "depth attachment");
    // Written as a negated range test so that a NaN clear value is also refused.
    if (why.empty() && !(a.depth_clear_value >= 0.0f && a.depth_clear_value <= 1.0f))
      why = "the depth clear value is outside 0 to 1";
    if (!why.empty()) return fail(why);
    pass.depth = static_cast<TextureViewImpl*>(e->list.keep(v));
    pass.depth_load = a.depth_load_op;
    pass.depth_store = a.depth_store_op;
    pass.depth_clear = a.depth_clear_value;
    pass.depth_read_only = a.depth_read_only;
  }
  // Set after both loops, so a pass with only a depth attachment takes its sample count from that
  // texture.
  pass.samples = samples;
  if (desc.timestamp_writes) {
    const RenderPassTimestampWrites& t = *desc.timestamp_writes;
    auto* q = impl<QuerySetImpl>(t.query_set);
    if (q == nullptr || !q->valid || q->destroyed) return fail("its timestamp query set is invalid or destroyed");
    const uint32_t b = t.beginning_of_pass_write_index, en = t.end_of_pass_write_index;
    // Either index may be kQuerySetIndexUndefined, but the two may not be equal. This also refuses
    // both being undefined, and a query set of count 4 accepts begin 0 with end 3 but not end 4.
    if ((b != kQuerySetIndexUndefined && b >= q->count) || (en != kQuerySetIndexUndefined && en >= q->count) ||
        (b == en))
      return fail("its timestamp indices are out of range or equal");
    pass.queries = static_cast<QuerySetImpl*>(e->list.keep(q));
    pass.query_begin = b;
    pass.query_end = en;
  }
  // BeginPass is recorded only after every check passes, so a skipped pass leaves no commands.
  // end() relies on this when it leaves out EndPass.
  Command& c = e->list.commands.emplace_back(Command{.op = Op::BeginPass});
  c.u[0] = e->pass_index;
  return handle;
}

void RenderPassEncoder::set_pipeline(const RenderPipeline& pipeline) {
  RenderPassEncoderImpl* p = impl<RenderPassEncoderImpl>(*this);
  if (p->ended) return;
  CommandEncoderImpl* e = p->encoder.get();
  PassInfo* pass = current_pass(e);
  if (pass == nullptr) return;
  auto* pl = impl<RenderPipelineImpl>(pipeline);
  // Stored even when null or invalid, so that later draws in the pass are dropped rather than
  // using an earlier pipeline.
  e->pipeline = pl;
  if (pl == nullptr || !pl->valid) return;  // draws are skipped
  // The pipeline must match the pass in sample count, in the number of colour targets and in the
  // format of each target in order. Its depth format must match the depth attachment's format, or
  // be Undefined when the pass has none.
  bool fits = pl->samples == pass->samples && pl->color_formats.size() == pass->color_count &&
              pl->depth_format == (pass->depth != nullptr ? pass->depth->format : TextureFormat::Undefined);
  for (uint32_t i = 0; fits && i < pass->color_count; ++i) fits = pl->color_formats[i] == pass->colors[i].view->format;
  if (!fits) {
    draw_error(e, "pipeline " + quoted(pl->label) + " does not match the pass's attachments");
    e->pipeline = nullptr;
    // Marking the mismatch lets draw() stay silent about the missing pipeline, since the error was
    // already reported here.
    e->pipeline_mismatch = true;
    return;
  }
  e->pipeline_mismatch = false;
  // Checked after the format match; a pipeline that writes depth cannot run against an attachment
  // opened read-only.
  if (pl->depth_write && pass->depth_read_only) {
    draw_error(e, "pipeline " + quoted(pl->label) + " writes depth into a read-only depth attachment");
    e->pipeline = nullptr;
    e->pipeline_mismatch = true;
    return;
  }
  Command& c = e->list.commands.emplace_back(Command{.op = Op::SetPipeline});
  c.a = e->list.keep(pl);
}

void RenderPassEncoder::set_bind_group(uint32_t index, const BindGroup& group) {
  RenderPassEncoderImpl* p = impl<RenderPassEncoderImpl>(*this);
  if (p->ended) return;
  CommandEncoderImpl* e = p->encoder.get();
  if (current_pass(e) == nullptr) return;
  // The index is bounded by the device limit and also by 8; past either, nothing is stored.
  if (index >= e->device->limits.max_bind_groups || index >= 8) {
    draw_error(e, "bind group index " + std::to_string(index) + " is beyond the device's bind groups");
    return;
  }
  auto* g = impl<BindGroupImpl>(group);
  // Stored even when null or invalid. draw() then reports a missing group for null, and drops the
  // draw without a message for an invalid one.
  e->groups[index] = g;
  if (g == nullptr || !g->valid) return;
  Command& c = e->list.commands.emplace_back(Command{.op = Op::SetBindGroup});
  c.u[0] = index;
  c.a = e->list.keep(g);
}

void RenderPassEncoder::set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset, uint64_t size) {
  RenderPassEncoderImpl* p = impl<RenderPassEncoderImpl>(*this);
  if (p->ended) return;
  CommandEncoderImpl* e = p->encoder.get();
  if (current_pass(e) == nullptr) return;
  auto* b = impl<BufferImpl>(buffer);
  if (slot >= e->device->limits.max_vertex_buffers || slot >= 16) {
    draw_error(e, "vertex buffer slot " + std::to_string(slot) + " is beyond the device's");
    return;
  }
  // The slot is cleared before any check, so a failed call leaves it empty and a later draw that
  // needs it reports the missing buffer.
  e->vertex_buffers[slot] = nullptr;
  if (b == nullptr || !b->valid) return;
  if (!b->usage.contains(BufferUsage::Vertex)) {
    draw_error(e, "buffer " + quoted(b->label) + " lacks Vertex usage");
    return;
  }
  // kWholeSize means up to the end: a 256-byte buffer at offset 64 gives 192 bytes. An offset past
  // the end gives 0, and the next check then refuses the offset.
  if (size == kWholeSize) size = offset <= b->size ? b->size - offset : 0;
  // Comparing against b->size - offset rather than adding offset + size keeps the test from
  // wrapping around for huge sizes.
  if (offset > b->size || size > b->size - offset || offset % 4 != 0) {
    draw_error(e, "the vertex range of buffer " + quoted(b->label) + " is outside it or misaligned");
    return;
  }
  e->vertex_buffers[slot] = b;
  // The bound size is kept so that draw() can check that the vertices it reads stay inside this
  // range.
  e->vertex_sizes[slot] = size;
  Command& c = e->list.commands.emplace_back(Command{.op = Op::SetVertexBuffer});
  c.u[0] = slot;
  c.x[0] = offset;
  c.x[1] = size;
  c.a = e->list.keep(b);
}

void RenderPassEncoder::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
  RenderPassEncoderImpl* p = impl<RenderPassEncoderImpl>(*this);
  if (p->ended) return;
  CommandEncoderImpl* e = p->encoder.get();
  PassInfo* pass = current_pass(e);
  if (pass == nullptr) return;
  // A negated test, so any NaN coordinate is refused. Example: in an 800×600 pass, x 100 with
  // width 700 ends exactly at 800 and passes.
  if (!(x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= float(pass->width) &&
        y + height <= float(pass->height) && min_depth >= 0 && max_depth <= 1 && min_depth <= max_depth)) {
    draw_error(e, "the viewport lies outside the attachments");
    return;
  }
  Command& c = e->list.commands.emplace_back(Command{.op = Op::SetViewport});
  c.f[0] = x, c.f[1] = y, c.f[2] = width, c.f[3] = height, c.f[4] = min_depth, c.f[5] = max_depth;
}

void RenderPassEncoder::set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  RenderPassEncoderImpl* p = impl<RenderPassEncoderImpl>(*this);
  if (p->ended) return;
  CommandEncoderImpl* e = p->encoder.get();
  PassInfo* pass = current_pass(e);
  if (pass == nullptr) return;
  // Sums are done in 64 bits so that a large x plus width cannot wrap past 2^32 and pass as small.
  if (uint64_t(x) + width > pass->width || uint64_t(y) + height > pass->height) {
    draw_error(e, "the scissor rectangle lies outside the attachments");
    return;
  }
  Command& c = e->list.commands.emplace_back(Command{.op = Op::SetScissor});
  c.u[0] = x, c.u[1] = y, c.u[2] = width, c.u[3] = height;
}

void RenderPassEncoder::draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                             uint32_t first_instance) {
  RenderPassEncoderImpl* p = impl<RenderPassEncoderImpl>(*this);
  if (p->ended) return;
  CommandEncoderImpl* e = p->encoder.get();
  if (current_pass(e) == nullptr) return;
  RenderPipelineImpl* pl = e->pipeline;
  if (pl == nullptr) {
    // A pipeline cleared by a mismatch in set_pipeline was already reported, so only a pipeline
    // never set is reported here.
    if (!e->pipeline_mismatch) draw_error(e, "draw without a pipeline");
    return;
  }
  // An invalid pipeline drops the draw without a message here, since its fault is reported when it
  // fails to create.
  if (!pl->valid) return;  // reported when it failed to create
  // Each group index used by the pipeline layout must hold a bind group. It must have that very
  // layout or one with the same shape of entries.
  for (uint32_t g = 0; g < pl->layout->groups.size(); ++g) {
    BindGroupImpl* group = e->groups[g];
    if (group == nullptr) {
      draw_error(e, "pipeline " + quoted(pl->label) + " needs a bind group at index " + std::to_string(g));
      return;
    }
    if (!group->valid) return;
    BindGroupLayoutImpl* want = pl->layout->groups[g].get();
    if (group->layout.get() != want && !group->layout->same_shape(want->entries)) {
      draw_error(e, "bind group " + quoted(group->label) + " at index " + std::to_string(g) +
                        " does not fit the layout of pipeline " + quoted(pl->label));
      return;
    }
  }
  for (uint32_t slot = 0; slot < pl->slots.size(); ++slot) {
    const VertexSlot& s = pl->slots[slot];
    // A slot with last_byte 0 reads nothing and needs no buffer.
    if (s.last_byte == 0) continue;
    if (e->vertex_buffers[slot] == nullptr) {
      draw_error(e, "pipeline " + quoted(pl->label) + " needs a vertex buffer in slot " + std::to_string(slot));
      return;
    }
    // Per-vertex slots are bounded by the vertex range, and per-instance slots by the instance
    // range.
    const uint64_t count = s.step == VertexStepMode::Vertex ? vertex_count : instance_count;
    const uint64_t first = s.step == VertexStepMode::Vertex ? first_vertex : first_instance;
    if (count == 0) continue;
    // The last element read starts at (first + count - 1) * stride and ends last_byte further on.
    // Example: stride 12, last_byte 12, first 0, count 3 gives 2 * 12 + 12 = 36 bytes, so a
    // 36-byte binding fits.
    const uint64_t needed = (first + count - 1) * s.stride + s.last_byte;
    if (needed > e->vertex_sizes[slot]) {
      draw_error(e, "draw reads beyond vertex buffer " + quoted(e->vertex_buffers[slot]->label) + " in slot " +
                        std::to_string(slot));
      return;
    }
  }
  Command& c = e->list.commands.emplace_back(Command{.op = Op::Draw});
  c.u[0] = vertex_count, c.u[1] = instance_count, c.u[2] = first_vertex, c.u[3] = first_instance;
}

void RenderPassEncoder::end() {
  RenderPassEncoderImpl* p = impl<RenderPassEncoderImpl>(*this);
  // A second end() on the same pass encoder does nothing, as does end() on one refused in
  // begin_render_pass.
  if (p->ended) return;
  p->ended = true;
  CommandEncoderImpl* e = p->encoder.get();
  if (!e->in_pass) return;
  e->in_pass = false;
  PassInfo& pass = e->list.passes[e->pass_index];
  // A skipped pass has no BeginPass command, so no EndPass is recorded to pair with it; in_pass is
  // still cleared above so the encoder can go on.
  if (pass.skip) return;  // nothing of it was recorded
  Command& c = e->list.commands.emplace_back(Command{.op = Op::EndPass});
  c.u[0] = e->pass_index;
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, uint64_t source_offset, const Buffer& destination,
                                           uint64_t destination_offset, uint64_t size) {
  CommandEncoderImpl* e = impl<CommandEncoderImpl>(*this);
  DeviceImpl* d = e->device.get();
  auto* s = impl<BufferImpl>(source);
  auto* t = impl<BufferImpl>(destination);
  auto name = [&] { return "copy_buffer_to_buffer in encoder " + quoted(e->label); };  // built only on failure
  // Copies on a lost device are dropped without a message, and so are copies naming a null or
  // invalid buffer (below).
  if (d->lost) return;
  if (e->finished || e->in_pass) return d->validation(name() + ": the encoder is finished or in a pass");
  if (s == nullptr || t == nullptr || !s->valid || !t->valid) return;
  if (!s->usage.contains(BufferUsage::CopySrc) || !t->usage.contains(BufferUsage::CopyDst))
    return d->validation(name() + ": the source needs CopySrc and the destination CopyDst usage");
  if (source_offset % 4 != 0 || destination_offset % 4 != 0 || size % 4 != 0)
    return d->validation(name() + ": offsets and size must be multiples of 4");
  if (source_offset > s->size || size > s->size - source_offset || destination_offset > t->size ||
      size > t->size - destination_offset)
    return d->validation(name() + ": the range lies outside a buffer");
  // Refuses overlapping ranges within one buffer. Example: source 0 and destination 8 with size 16
  // overlap, since 0 < 24 and 8 < 16.
  if (s == t && source_offset < destination_offset + size && destination_offset < source_offset + size)
    return d->validation(name() + ": the ranges overlap");
  // A zero-size copy passes validation but records nothing.
  if (size == 0) return;
  Command& c = e->list.commands.emplace_back(Command{.op = Op::CopyBufferToBuffer});
  c.a = e->list.keep(s);
  c.b = e->list.keep(t);
  c.x[0] = source_offset, c.x[1] = destination_offset, c.x[2] = size;
}

void CommandEncoder::copy_buffer_to_texture(const TexelCopyBufferInfo& source, const TexelCopyTextureInfo& destination,
                                            const Extent3D& size) {
  CommandEncoderImpl* e = impl<CommandEncoderImpl>(*this);
  DeviceImpl* d = e->device.get();
  auto* b = impl<BufferImpl>(source.buffer);
  auto* t = impl<TextureImpl>(destination.texture);
  auto name = [&] { return "copy_buffer_to_texture in encoder " + quoted(e->label); };  // built only on failure
  if (d->lost) return;
  if (e->finished || e->in_pass) return d->validation(name() + ": the encoder is finished or in a pass");
  if (t == nullptr || b == nullptr || !t->valid || !b->valid) return;
  if (!b->usage.contains(BufferUsage::CopySrc) || !t->usage.contains(TextureUsage::CopyDst))
    return d->validation(name() + ": the buffer needs CopySrc and the texture CopyDst usage");
  if (t->samples != 1 || is_depth(t->format))
    return d->validation(name() + ": the texture is multisampled or a depth texture");
  if (destination.mip_level >= t->mip_levels) return d->validation(name() + ": no such mip level");
  const uint32_t w = mip_extent(t->size.width, destination.mip_level);
  const uint32_t h = mip_extent(t->size.height, destination.mip_level);
  const Origin3D& o = destination.origin;
  if (uint64_t(o.x) + size.width > w || uint64_t(o.y) + size.height > h ||
      uint64_t(o.z) + size.depth_or_array_layers > t->size.depth_or_array_layers)
    return d->validation(name() + ": the copied region lies outside the texture");
  const uint32_t texel = bytes_per_texel(t->format);
  const uint64_t row = uint64_t(size.width) * texel;
  const TexelCopyBufferLayout& l = source.layout;
  // rows_per_image of 0 stands for the copy height. A value smaller than the height is refused
  // below.
  const uint64_t rows = l.rows_per_image == 0 ? size.height : l.rows_per_image;
  const bool several_rows = size.height > 1 || size.depth_or_array_layers > 1;
  // bytes_per_row may be 0 only for a single row of a single image. A non-zero value must be a
  // multiple of kCopyBytesPerRowAlignment and hold one row of texels.
  if ((l.bytes_per_row == 0 && several_rows) || l.bytes_per_row % kCopyBytesPerRowAlignment != 0 ||
      (l.bytes_per_row != 0 && l.bytes_per_row < row) || rows < size.height)
    return d->validation(name() + ": bytes per row must be a multiple of 256 and hold a row, rows per image the height");
  if (l.offset % texel != 0) return d->validation(name() + ": the buffer offset is not a multiple of the texel size");
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;
  const uint64_t pitch = l.bytes_per_row == 0 ? row : l.bytes_per_row;
  // The last row read starts after (rows * (layers - 1) + height - 1) pitches. Example with 4-byte
  // texels: width 64 gives a 256-byte row, and with pitch 256, height 4, 2 layers and rows 4 the
  // copy needs 256 * 7 + 256 = 2048 bytes after the offset.
  const uint64_t needed = l.offset + pitch * (rows * (size.depth_or_array_layers - 1) + (size.height - 1)) + row;
  if (l.offset > b->size || needed > b->size) return d->validation(name() + ": the copy reads beyond the buffer");
  Command& c = e->list.commands.emplace_back(Command{.op = Op::CopyBufferToTexture});
  c.a = e->list.keep(b);
  c.b = e->list.keep(t);
  c.u[0] = destination.mip_level, c.u[1] = o.x, c.u[2] = o.y, c.u[3] = o.z, c.u[4] = size.width, c.u[5] = size.height;
  // The row pitch goes in the high 32 bits of x[1] and rows per image in the low 32, so the queue
  // must unpack them in that layout.
  c.x[0] = l.offset, c.x[1] = (pitch << 32) | rows, c.x[2] = size.depth_or_array_layers;
}

void CommandEncoder::copy_texture_to_buffer(const TexelCopyTextureInfo& source, const TexelCopyBufferInfo& destination,
                                            const Extent3D& size) {
  CommandEncoderImpl* e = impl<CommandEncoderImpl>(*this);
  DeviceImpl* d = e->device.get();
  auto* t = impl<TextureImpl>(source.texture);
  auto* b = impl<BufferImpl>(destination.buffer);
  auto name = [&] { return "copy_texture_to_buffer in encoder " + quoted(e->label); };  // built only on failure
  if (d->lost) return;
  if (e->finished || e->in_pass) return d->validation(name() + ": the encoder is finished or in a pass");
  if (t == nullptr || b == nullptr || !t->valid || !b->valid) return;
  if (!t->usage.contains(TextureUsage::CopySrc) || !b->usage.contains(BufferUsage::CopyDst))
    return d->validation(name() + ": the texture needs CopySrc and the buffer CopyDst usage");
  // Unlike the upload, only multisampled textures are refused here; depth formats are let through
  // to the readback.
  if (t->samples != 1) return d->validation(name() + ": the texture is multisampled");
  if (source.mip_level >= t->mip_levels) return d->validation(name() + ": no such mip level");
  const uint32_t w = mip_extent(t->size.width, source.mip_level), h = mip_extent(t->size.height, source.mip_level);
  if (uint64_t(source.origin.x) + size.width > w || uint64_t(source.origin.y) + size.height > h ||
      uint64_t(source.origin.z) + size.depth_or_array_layers > t->size.depth_or_array_layers)
    return d->validation(name() + ": the copied region lies outside the texture");
  const uint32_t texel = bytes_per_texel(t->format);
  const uint64_t row = uint64_t(size.width) * texel;
  const TexelCopyBufferLayout& l = destination.layout;
  const uint64_t rows = l.rows_per_image == 0 ? size.height : l.rows_per_image;
  // bytes_per_row has no zero form here: it must hold a full row even for one row, so 0 only
  // passes when width is 0.
  if (l.bytes_per_row % kCopyBytesPerRowAlignment != 0 || l.bytes_per_row < row || rows < size.height)
    return d->validation(name() + ": bytes per row must be a multiple of 256 and hold a row, rows per image the height");
  if (l.offset % texel != 0) return d->validation(name() + ": the buffer offset is not a multiple of the texel size");
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;
  // The same end-of-copy formula as the upload, with bytes_per_row as the pitch. Example: a
  // 256-byte row and height 1 with one layer needs offset + 256 bytes.
  const uint64_t needed =
      l.offset + uint64_t(l.bytes_per_row) * (rows * (size.depth_or_array_layers - 1) + (size.height - 1)) + row;
  if (needed > b->size) return d->validation(name() + ": the buffer is too small for the copy");
  Command& c = e->list.commands.emplace_back(Command{.op = Op::CopyTextureToBuffer});
  c.a = e->list.keep(t);
  c.b = e->list.keep(b);
  c.u[0] = source.mip_level, c.u[1] = source.origin.x, c.u[2] = source.origin.y, c.u[3] = source.origin.z;
  c.u[4] = size.width, c.u[5] = size.height;
  c.x[0] = l.offset, c.x[1] = (uint64_t(l.bytes_per_row) << 32) | rows, c.x[2] = size.depth_or_array_layers;
}

void CommandEncoder::resolve_query_set(const QuerySet& query_set, uint32_t first_query, uint32_t query_count,
                                       const Buffer& destination, uint64_t destination_offset) {
  CommandEncoderImpl* e = impl<CommandEncoderImpl>(*this);
  DeviceImpl* d = e->device.get();
  auto* q = impl<QuerySetImpl>(query_set);
  auto* b = impl<BufferImpl>(destination);
  auto name = [&] { return "resolve_query_set in encoder " + quoted(e->label); };  // built only on failure
  if (d->lost) return;
  if (e->finished || e->in_pass) return d->validation(name() + ": the encoder is finished or in a pass");
  if (q == nullptr || b == nullptr || !q->valid || !b->valid) return;
  if (q->destroyed) return d->validation(name() + ": the query set is destroyed");
  if (uint64_t(first_query) + query_count > q->count) return d->validation(name() + ": queries beyond the set");
  if (!b->usage.contains(BufferUsage::QueryResolve)) return d->validation(name() + ": the buffer lacks QueryResolve usage");
  // Each query result takes 8 bytes, and the offset must be a multiple of 256. Example: 4 queries
  // at offset 256 need a buffer of at least 288 bytes.
  if (destination_offset % 256 != 0 || destination_offset > b->size ||
      uint64_t(query_count) * 8 > b->size - destination_offset)
    return d->validation(name() + ": the destination range is misaligned or beyond the buffer");
  // Resolving zero queries is validated but records nothing.
  if (query_count == 0) return;
  Command& c = e->list.commands.emplace_back(Command{.op = Op::ResolveQuerySet});
  c.a = e->list.keep(q);
  c.b = e->list.keep(b);
  c.u[0] = first_query, c.u[1] = query_count;
  c.x[0] = destination_offset;
}

CommandBuffer CommandEncoder::finish(const CommandBufferDescriptor& desc) {
  CommandEncoderImpl* e = impl<CommandEncoderImpl>(*this);
  DeviceImpl* d = e->device.get();
  // A command buffer is handed out on every path; the failing path marks it invalid instead of
  // returning nothing.
  CommandBufferImpl* cb = take(d->free_command_lists);
  cb->device = e->device;
  cb->label = desc.label.empty() ? std::string_view(e->label) : desc.label;
  cb->submitted = false;
  CommandBuffer handle = Access::adopt<CommandBuffer>(cb);
  if (e->finished || e->in_pass) {
    d->validation("encoder " + quoted(e->label) + " finished twice or inside a pass");
    cb->valid = false;
    return handle;
  }
  // Once finished, the encoder refuses passes and copies, and another finish() fails.
  e->finished = true;
  // Swapping hands the commands, pass records and kept objects to the command buffer without
  // copying them. The encoder gets back the buffer's own containers.
  std::swap(cb->list.commands, e->list.commands);
  std::swap(cb->list.passes, e->list.passes);
  std::swap(cb->list.refs, e->list.refs);
  return handle;
}

}  // namespace tessarin::gpu
