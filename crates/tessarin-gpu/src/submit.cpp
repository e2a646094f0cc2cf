// The queue: staged writes, and submission, which turns the recorded command lists into one
// Vulkan command buffer with the barriers and image layouts each use needs (tracked per
// subresource), then signals the device's timeline semaphore.
#include <algorithm>
#include <cstring>

#include "internal.hpp"

namespace tessarin::gpu {
using namespace detail;

namespace detail {

namespace {

std::string quoted(std::string_view label) { return "\"" + std::string(label) + "\""; }

// Bind-group resources are assumed visible to both vertex and fragment shaders; no per-binding
// visibility is consulted, so barriers wait on and block both stages.
constexpr VkPipelineStageFlags2 kShaders = VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
// Depth attachment access can happen in the early or the late fragment tests, so depth barriers
// cover both stages.
constexpr VkPipelineStageFlags2 kDepthStages =
    VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;

// Collects barriers for one batch of uses and records them in one call.
class Barriers {
 public:
  // Barriers are gathered into the device's reusable image_barriers and buffer_barriers vectors,
  // and d_.batch numbers the current batch. Each flush ends a batch, so a Barriers object must not
  // outlive its device.
  explicit Barriers(DeviceImpl& d) : d_(d) {}

  // False when the subresource is already used in this batch in another layout (a conflict).
  bool image(TextureImpl* t, uint32_t mip, uint32_t layer, VkImageLayout layout, VkPipelineStageFlags2 stage,
             VkAccessFlags2 access, bool write, bool discard) {
    // Each mip/layer pair has its own Track, which holds its current layout, the stages and access
    // of the last write, the reads seen since that write, and the batch that last touched it.
    Track& tr = t->track(mip, layer);
    // Two layouts for one subresource in one batch cannot both hold when the batch's commands run.
    // The call reports the conflict and pushes nothing, and it leaves the track unchanged.
    if (tr.batch == d_.batch && tr.layout != layout) return false;
    tr.batch = d_.batch;
    const bool layout_change = tr.layout != layout;
    // A read in the same layout needs no barrier if nothing has written since tracking began, or
    // if an earlier barrier since the last write already covered these stages and access. For
    // example, after a copy writes, the first sampled read pushes COPY -> shaders, and a second
    // sampled read is simply merged in.
    if (!write && !layout_change) {
      if ((tr.write_stages == 0 && tr.write_access == 0) ||
          ((tr.read_stages & stage) == stage && (tr.read_access & access) == access)) {
        tr.read_stages |= stage;
        tr.read_access |= access;
        return true;
      }
      // The barrier keeps the same layout on both sides: it only makes the last write available to
      // this new reader.
      push(t, mip, layer, tr.write_stages, tr.write_access, stage, access, layout, layout);
      tr.read_stages |= stage;
      tr.read_access |= access;
      return true;
    }
    // Writes and layout changes must wait for earlier readers too (write-after-read), so the
    // source stages include the read stages. Only write access goes in the source mask, because
    // reads leave nothing to make available. With discard, the old layout is UNDEFINED, which lets
    // the contents be thrown away.
    push(t, mip, layer, tr.write_stages | tr.read_stages, tr.write_access, stage, access,
         discard ? VK_IMAGE_LAYOUT_UNDEFINED : tr.layout, layout);
    if (write) {
      // A new write supersedes all earlier reads, so the reads start empty again after it.
      tr.write_stages = stage, tr.write_access = access, tr.read_stages = 0, tr.read_access = 0;
    } else {
      // The transition counts as a write that this stage already waited for.
      tr.write_stages = stage, tr.write_access = 0, tr.read_stages = stage, tr.read_access = access;
    }
    // The new layout persists in the track across batches and submissions, and it becomes the old
    // layout of the next transition.
    tr.layout = layout;
    return true;
  }

  // This follows the same scheme as image() but without layouts: each buffer has a single Track
  // for its whole range, so there are no conflicts to report.
  void buffer(BufferImpl* b, VkPipelineStageFlags2 stage, VkAccessFlags2 access, bool write) {
    Track& tr = b->track;
    if (!write) {
      if ((tr.write_stages == 0 && tr.write_access == 0) ||
          ((tr.read_stages & stage) == stage && (tr.read_access & access) == access)) {
        tr.read_stages |= stage;
        tr.read_access |= access;
        return;
      }
      push(b, tr.write_stages, tr.write_access, stage, access);
      tr.read_stages |= stage;
      tr.read_access |= access;
      return;
    }
    // A write to a buffer with no earlier tracked use pushes no barrier.
    if (tr.write_stages != 0 || tr.read_stages != 0) push(b, tr.write_stages | tr.read_stages, tr.write_access, stage, access);
    tr.write_stages = stage, tr.write_access = access, tr.read_stages = 0, tr.read_access = 0;
    // A GPU write to a MapRead buffer makes submit end with a host-read barrier, so the host can
    // see the data once the submission completes.
    if (b->usage.contains(BufferUsage::MapRead)) d_.host_read_pending = true;
  }

  // All pending barriers go into one vkCmdPipelineBarrier2 call, and the call is skipped when
  // there are none. The batch counter advances either way, so conflict detection only ever
  // compares uses within one batch.
  void flush(VkCommandBuffer cb) {
    if (!d_.image_barriers.empty() || !d_.buffer_barriers.empty()) {
      VkDependencyInfo info{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
                            .bufferMemoryBarrierCount = static_cast<uint32_t>(d_.buffer_barriers.size()),
                            .pBufferMemoryBarriers = d_.buffer_barriers.data(),
                            .imageMemoryBarrierCount = static_cast<uint32_t>(d_.image_barriers.size()),
                            .pImageMemoryBarriers = d_.image_barriers.data()};
      vkCmdPipelineBarrier2(cb, &info);
    }
    d_.image_barriers.clear();
    d_.buffer_barriers.clear();
    ++d_.batch;
  }

 private:
  // A source mask of 0 means nothing earlier was tracked, and it is passed as STAGE_NONE. Each
  // barrier covers exactly one mip and one layer, matching the per-subresource tracking.
  void push(TextureImpl* t, uint32_t mip, uint32_t layer, VkPipelineStageFlags2 src, VkAccessFlags2 src_access,
            VkPipelineStageFlags2 dst, VkAccessFlags2 dst_access, VkImageLayout from, VkImageLayout to) {
    d_.image_barriers.push_back({.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
                                 .srcStageMask = src == 0 ? VK_PIPELINE_STAGE_2_NONE : src,
                                 .srcAccessMask = src_access,
                                 .dstStageMask = dst,
                                 .dstAccessMask = dst_access,
                                 .oldLayout = from,
                                 .newLayout = to,
                                 .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                 .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                 .image = t->image,
                                 .subresourceRange = {aspect_of(t->format), mip, 1, layer, 1}});
  }
  // Buffer barriers always cover the whole buffer, since tracking is per buffer and not per range.
  void push(BufferImpl* b, VkPipelineStageFlags2 src, VkAccessFlags2 src_access, VkPipelineStageFlags2 dst,
            VkAccessFlags2 dst_access) {
    d_.buffer_barriers.push_back({.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2,
                                  .srcStageMask = src == 0 ? VK_PIPELINE_STAGE_2_NONE : src,
                                  .srcAccessMask = src_access,
                                  .dstStageMask = dst,
                                  .dstAccessMask = dst_access,
                                  .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                  .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                  .buffer = b->buffer,
                                  .offset = 0,
                                  .size = VK_WHOLE_SIZE});
  }
  // This reference is shared with every other Barriers object on the same device, and so is the
  // batch counter.
  DeviceImpl& d_;
};

// The layers [z, z + layers) of mip `mip` as a copy's destination; a copy over the whole level
// discards what was there.
void copy_destination(Barriers& barriers, TextureImpl* t, uint32_t mip, uint32_t x, uint32_t y, uint32_t z,
                      uint32_t w, uint32_t h, uint32_t layers) {
  // Only x/y coverage of the level's extent counts, since each layer is handled separately. For
  // example, mip 2 of a 256x128 texture is 64x32, so a 64x32 copy at (0,0) is whole and discards,
  // while a 64x31 copy keeps the contents.
  const bool whole = x == 0 && y == 0 && w == std::max(1u, t->size.width >> mip) &&
                     h == std::max(1u, t->size.height >> mip);
  // Each destination layer is transitioned on its own with a transfer write.
  for (uint32_t layer = z; layer < z + layers; ++layer)
    barriers.image(t, mip, layer, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                   VK_ACCESS_2_TRANSFER_WRITE_BIT, true, whole);
}

// Every mip/layer in the view is marked, layers outer and mips inner. It stops at the first
// conflict, and subresources visited before that stay updated.
bool use_view(Barriers& barriers, TextureViewImpl* v, VkImageLayout layout, VkPipelineStageFlags2 stage,
              VkAccessFlags2 access, bool write, bool discard) {
  for (uint32_t layer = v->base_layer; layer < v->base_layer + v->layer_count; ++layer)
    for (uint32_t mip = v->base_mip; mip < v->base_mip + v->mip_count; ++mip)
      if (!barriers.image(v->tex, mip, layer, layout, stage, access, write, discard)) return false;
  return true;
}

// Each channel is cast to float and written into the float32 color member; the result is used only
// for color attachment clears.
VkClearValue clear_color(const Color& c) {
  VkClearValue value{};
  value.color.float32[0] = static_cast<float>(c.r);
  value.color.float32[1] = static_cast<float>(c.g);
  value.color.float32[2] = static_cast<float>(c.b);
  value.color.float32[3] = static_cast<float>(c.a);
  return value;
}

}  // namespace

// A command buffer is taken from reset_command_buffers first, then from free_command_buffers, and
// only when both are empty is a new one allocated from command_pool. VK_NULL_HANDLE signals
// failure. The buffer is begun as one-time-submit because it is submitted exactly once before it
// is reused.
VkCommandBuffer DeviceImpl::begin_command_buffer() {
  VkCommandBuffer cb = VK_NULL_HANDLE;
  if (!reset_command_buffers.empty()) {
    cb = reset_command_buffers.back();
    reset_command_buffers.pop_back();
  } else if (!free_command_buffers.empty()) {
    cb = free_command_buffers.back();
    free_command_buffers.pop_back();
  } else {
    VkCommandBufferAllocateInfo info{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                     .commandPool = command_pool,
                                     .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                     .commandBufferCount = 1};
    // If allocation fails, nothing has been taken from the pools, so an early return leaves them
    // as they were.
    if (!check(vkAllocateCommandBuffers(device, &info, &cb), "vkAllocateCommandBuffers")) return VK_NULL_HANDLE;
  }
  VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                 .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
  if (!check(vkBeginCommandBuffer(cb, &begin), "vkBeginCommandBuffer")) return VK_NULL_HANDLE;
  return cb;
}

// Commands are translated in order into Vulkan calls on cb. touched is overwritten with the
// surface of each swapchain texture used, so the last one wins; submit uses it to wait on that
// surface's acquire semaphore. The pipeline, bind-group and dirty state are local to one call and
// are reset at each BeginPass.
void DeviceImpl::record(CommandList& list, VkCommandBuffer cb, SurfaceImpl*& touched) {
  Barriers barriers(*this);
  auto touch = [&](TextureImpl* t) {
    if (t->swapchain) touched = t->surface;
  };
  RenderPipelineImpl* pipeline = nullptr;
  // Bind groups are kept until the next draw. Bit g of dirty means group g must be bound again
  // before the next draw.
  BindGroupImpl* groups[8] = {};
  uint32_t dirty = 0;
  const size_t n = list.commands.size();
  for (size_t i = 0; i < n; ++i) {
    const Command& c = list.commands[i];
    switch (c.op) {
      // The whole buffer is zeroed. Flushing before the fill orders it after all earlier tracked
      // uses of the buffer.
      case Op::FillBuffer: {
        auto* b = static_cast<BufferImpl*>(c.a);
        barriers.buffer(b, VK_PIPELINE_STAGE_2_CLEAR_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, true);
        barriers.flush(cb);
        vkCmdFillBuffer(cb, b->buffer, 0, VK_WHOLE_SIZE, 0);
        break;
      }
      case Op::ClearTexture: {
        auto* t = static_cast<TextureImpl*>(c.a);
        // Every layer and mip is discarded, since the whole image is then cleared to zero. Depth
        // formats use the depth/stencil clear with depth 0 and stencil 0.
        for (uint32_t layer = 0; layer < t->size.depth_or_array_layers; ++layer)
          for (uint32_t mip = 0; mip < t->mip_levels; ++mip)
            barriers.image(t, mip, layer, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_CLEAR_BIT,
                           VK_ACCESS_2_TRANSFER_WRITE_BIT, true, true);
        barriers.flush(cb);
        VkImageSubresourceRange range{aspect_of(t->format), 0, t->mip_levels, 0, t->size.depth_or_array_layers};
        if (is_depth(t->format)) {
          VkClearDepthStencilValue zero{0.0f, 0};
          vkCmdClearDepthStencilImage(cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
        } else {
          VkClearColorValue zero{};
          vkCmdClearColorImage(cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
        }
        break;
      }
      // The fields follow write_buffer: x[0] is the staging offset, x[1] the destination offset
      // and x[2] the size. The staging buffer itself is not tracked.
      case Op::CopyStagingToBuffer: {
        auto* b = static_cast<BufferImpl*>(c.a);
        barriers.buffer(b, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, true);
        barriers.flush(cb);
        VkBufferCopy region{c.x[0], c.x[1], c.x[2]};
        vkCmdCopyBuffer(cb, c.staging, b->buffer, 1, &region);
        break;
      }
      case Op::CopyStagingToTexture: {
        auto* t = static_cast<TextureImpl*>(c.a);
        // The u slots hold mip, x, y, z, width and height, and x[1] holds the layer count, all as
        // packed by write_texture.
        const uint32_t mip = c.u[0], x = c.u[1], y = c.u[2], z = c.u[3], w = c.u[4], h = c.u[5];
        const uint32_t layers = static_cast<uint32_t>(c.x[1]);
        copy_destination(barriers, t, mip, x, y, z, w, h, layers);
        barriers.flush(cb);
        touch(t);
        // Row length and image height of 0 mean tightly packed, which matches how write_texture
        // repacks the staged data.
        VkBufferImageCopy region{.bufferOffset = c.x[0],
                                 .bufferRowLength = 0,
                                 .bufferImageHeight = 0,
                                 .imageSubresource = {aspect_of(t->format), mip, z, layers},
                                 .imageOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), 0},
                                 .imageExtent = {w, h, 1}};
        vkCmdCopyBufferToImage(cb, c.staging, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        break;
      }
      // The source read and the destination write share one batch, so both barriers go out in a
      // single call.
      case Op::CopyBufferToBuffer: {
        auto* s = static_cast<BufferImpl*>(c.a);
        auto* t = static_cast<BufferImpl*>(c.b);
        barriers.buffer(s, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, false);
        barriers.buffer(t, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, true);
        barriers.flush(cb);
        VkBufferCopy region{c.x[0], c.x[1], c.x[2]};
        vkCmdCopyBuffer(cb, s->buffer, t->buffer, 1, &region);
        break;
      }
      case Op::CopyBufferToTexture: {
        auto* b = static_cast<BufferImpl*>(c.a);
        auto* t = static_cast<TextureImpl*>(c.b);
        const uint32_t mip = c.u[0], x = c.u[1], y = c.u[2], z = c.u[3], w = c.u[4], h = c.u[5];
        const uint32_t layers = static_cast<uint32_t>(c.x[2]);
        // x[1] packs bytes per row in its high 32 bits and rows per image in its low 32 bits. For
        // example, 1024 bytes and 64 rows arrive as (1024 << 32) | 64.
        const uint32_t bytes_per_row = static_cast<uint32_t>(c.x[1] >> 32);
        const uint32_t rows = static_cast<uint32_t>(c.x[1] & 0xFFFFFFFFu);
        barriers.buffer(b, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, false);
        copy_destination(barriers, t, mip, x, y, z, w, h, layers);
        barriers.flush(cb);
        touch(t);
        // Vulkan takes the row length in texels, not bytes: 1024 bytes per row with 4-byte texels
        // gives 256.
        VkBufferImageCopy region{.bufferOffset = c.x[0],
                                 .bufferRowLength = bytes_per_row / bytes_per_texel(t->format),
                                 .bufferImageHeight = rows,
                                 .imageSubresource = {aspect_of(t->format), mip, z, layers},
                                 .imageOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), 0},
                                 .imageExtent = {w, h, 1}};
        vkCmdCopyBufferToImage(cb, b->buffer, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        break;
      }
      // The source layers are moved to TRANSFER_SRC as reads. If their layout differs, image()
      // takes the layout-change path and pushes a transition.
      case Op::CopyTextureToBuffer: {
        auto* t = static_cast<TextureImpl*>(c.a);
        auto* b = static_cast<BufferImpl*>(c.b);
        const uint32_t mip = c.u[0], z = c.u[3], layers = static_cast<uint32_t>(c.x[2]);
        const uint32_t bytes_per_row = static_cast<uint32_t>(c.x[1] >> 32);
        const uint32_t rows = static_cast<uint32_t>(c.x[1] & 0xFFFFFFFFu);
        for (uint32_t layer = z; layer < z + layers; ++layer)
          barriers.image(t, mip, layer, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                         VK_ACCESS_2_TRANSFER_READ_BIT, false, false);
        barriers.buffer(b, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, true);
        barriers.flush(cb);
        touch(t);
        VkBufferImageCopy region{.bufferOffset = c.x[0],
                                 .bufferRowLength = bytes_per_row / bytes_per_texel(t->format),
                                 .bufferImageHeight = rows,
                                 .imageSubresource = {aspect_of(t->format), mip, z, layers},
                                 .imageOffset = {static_cast<int32_t>(c.u[1]), static_cast<int32_t>(c.u[2]), 0},
                                 .imageExtent = {c.u[4], c.u[5], 1}};
        vkCmdCopyImageToBuffer(cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, b->buffer, 1, &region);
        break;
      }
      // u[0] is the first query, u[1] the query count and x[0] the destination offset. Each result
      // takes 8 bytes as a 64-bit value.
      case Op::ResolveQuerySet: {
        auto* q = static_cast<QuerySetImpl*>(c.a);
        auto* b = static_cast<BufferImpl*>(c.b);
        // For example, 4 queries need 32 bytes, and these are zeroed starting at x[0].
        const uint64_t bytes = uint64_t(c.u[1]) * 8;
        // Unwritten queries read as zero: clear the range, then copy only the available ones
        // after everything recorded before (the timestamp writes) has executed.
        barriers.buffer(b, VK_PIPELINE_STAGE_2_CLEAR_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, true);
        barriers.flush(cb);
        vkCmdFillBuffer(cb, b->buffer, c.x[0], bytes, 0);
        // This second write orders the copy after the fill, putting a CLEAR -> COPY barrier on the
        // buffer into the batch flushed below.
        barriers.buffer(b, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, true);
        // This barrier has no access masks, so it is an execution dependency only: all earlier
        // commands, including the timestamp writes, finish before the copy.
        VkMemoryBarrier2 all{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
                             .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                             .dstStageMask = VK_PIPELINE_STAGE_2_COPY_BIT};
        VkDependencyInfo dep{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO, .memoryBarrierCount = 1, .pMemoryBarriers = &all};
        vkCmdPipelineBarrier2(cb, &dep);
        barriers.flush(cb);
        // The stride of 8 matches the 64-bit result flag, so the results land back to back.
        vkCmdCopyQueryPoolResults(cb, q->pool, c.u[0], c.u[1], b->buffer, c.x[0], 8, VK_QUERY_RESULT_64_BIT);
        break;
      }
      // The scan runs ahead to the matching EndPass so that every barrier the pass needs goes out
      // in one batch before vkCmdBeginRendering. Sampled reads are marked before attachments, so a
      // subresource used both ways fails the layout check on the attachment.
      case Op::BeginPass: {
        PassInfo& pass = list.passes[c.u[0]];
        // Every resource the pass reads, then its attachments, in one batch of barriers.
        bool conflict = false;
        // end stops at the first EndPass, or at n if there is none.
        size_t end = i + 1;
        for (; end < n && list.commands[end].op != Op::EndPass; ++end) {
          const Command& u = list.commands[end];
          if (u.op == Op::SetVertexBuffer) {
            barriers.buffer(static_cast<BufferImpl*>(u.a), VK_PIPELINE_STAGE_2_VERTEX_ATTRIBUTE_INPUT_BIT,
                            VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT, false);
          } else if (u.op == Op::SetBindGroup) {
            // Uniform buffers are recorded as reads, storage buffers as read-write writes, and any
            // other buffer binding as a read-only storage access.
            for (const BoundResource& r : static_cast<BindGroupImpl*>(u.a)->resources) {
              if (r.buffer) {
                barriers.buffer(r.buffer.get(), kShaders,
                                r.type == BindingType::UniformBuffer ? VK_ACCESS_2_UNIFORM_READ_BIT
                                : r.type == BindingType::StorageBuffer
                                    ? VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT
                                    : VK_ACCESS_2_SHADER_STORAGE_READ_BIT,
                                r.type == BindingType::StorageBuffer);
              } else if (r.view) {
                // Sampled views are moved to SHADER_READ_ONLY for both shader stages.
                conflict |= !use_view(barriers, r.view.get(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, kShaders,
                                      VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, false, false);
                touch(r.view->tex);
              }
            }
          }
        }
        // Color attachments count as writes, and they are discarded when loaded with Clear,
        // because the clear overwrites every texel.
        for (uint32_t k = 0; k < pass.color_count; ++k) {
          const PassColor& a = pass.colors[k];
          conflict |= !use_view(barriers, a.view, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, true,
                                a.load == LoadOp::Clear);
          touch(a.view->tex);
          // A resolve target is always discarded, since the resolve writes over it.
          if (a.resolve != nullptr) {
            conflict |= !use_view(barriers, a.resolve, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                  VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                  VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, true,
                                  true);
            touch(a.resolve->tex);
          }
        }
        // A read-only depth attachment is a read in DEPTH_READ_ONLY layout. Otherwise it is a
        // write that discards when it is cleared on load.
        if (pass.depth != nullptr) {
          if (pass.depth_read_only)
            conflict |= !use_view(barriers, pass.depth, VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL, kDepthStages,
                                  VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT, false, false);
          else
            conflict |= !use_view(barriers, pass.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, kDepthStages,
                                  VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                                      VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                                  true, pass.depth_load == LoadOp::Clear);
        }
        // With i = end, the loop's ++i steps past the EndPass. With no EndPass, i reaches n and
        // recording stops.
        if (conflict) {
          // Undo nothing: the layouts chosen so far are still recorded, but the pass is dropped.
          barriers.flush(cb);
          validation("a render pass uses a texture subresource both as an attachment and as a sampled texture "
                     "(or in two layouts); the pass is skipped");
          i = end;
          break;
        }
        barriers.flush(cb);
        // Query resets have to be recorded outside a render pass instance. That is why the end
        // query is reset here even though its timestamp is written after EndPass.
        if (pass.queries != nullptr) {
          if (pass.query_begin != kQuerySetIndexUndefined) {
            vkCmdResetQueryPool(cb, pass.queries->pool, pass.query_begin, 1);
            vkCmdWriteTimestamp2(cb, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, pass.queries->pool, pass.query_begin);
          }
          if (pass.query_end != kQuerySetIndexUndefined) vkCmdResetQueryPool(cb, pass.queries->pool, pass.query_end, 1);
        }
        VkRenderingAttachmentInfo colors[8];
        for (uint32_t k = 0; k < pass.color_count; ++k) {
          const PassColor& a = pass.colors[k];
          colors[k] = {.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
                       .imageView = a.view->view,
                       .imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                       .resolveMode = a.resolve != nullptr ? VK_RESOLVE_MODE_AVERAGE_BIT : VK_RESOLVE_MODE_NONE,
                       .resolveImageView = a.resolve != nullptr ? a.resolve->view : VK_NULL_HANDLE,
                       .resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                       .loadOp = a.load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD,
                       .storeOp = a.store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE
                                                            : VK_ATTACHMENT_STORE_OP_DONT_CARE,
                       .clearValue = clear_color(a.clear)};
        }
        // Read-only depth forces LOAD and STORE, so the attachment is cleared only when it is
        // writable and loaded with Clear.
        VkRenderingAttachmentInfo depth{};
        if (pass.depth != nullptr) {
          depth = {.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
                   .imageView = pass.depth->view,
                   .imageLayout = pass.depth_read_only ? VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL
                                                       : VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                   .loadOp = pass.depth_read_only || pass.depth_load == LoadOp::Load ? VK_ATTACHMENT_LOAD_OP_LOAD
                                                                                     : VK_ATTACHMENT_LOAD_OP_CLEAR,
                   .storeOp = pass.depth_read_only || pass.depth_store == StoreOp::Store
                                  ? VK_ATTACHMENT_STORE_OP_STORE
                                  : VK_ATTACHMENT_STORE_OP_DONT_CARE};
          // The stencil clear value is always 0; only depth_clear comes from the pass.
          depth.clearValue.depthStencil = {pass.depth_clear, 0};
        }
        // The render area always covers the whole pass size, with one layer.
        VkRenderingInfo info{.sType = VK_STRUCTURE_TYPE_RENDERING_INFO,
                             .renderArea = {{0, 0}, {pass.width, pass.height}},
                             .layerCount = 1,
                             .colorAttachmentCount = pass.color_count,
                             .pColorAttachments = colors,
                             .pDepthAttachment = pass.depth != nullptr ? &depth : nullptr};
        vkCmdBeginRendering(cb, &info);
        // y-up clip space: the viewport is flipped.
        VkViewport viewport{0.0f, float(pass.height), float(pass.width), -float(pass.height), 0.0f, 1.0f};
        VkRect2D scissor{{0, 0}, {pass.width, pass.height}};
        vkCmdSetViewport(cb, 0, 1, &viewport);
        vkCmdSetScissor(cb, 0, 1, &scissor);
        // Binding state restarts with each pass, so a draw needs a SetPipeline within its own
        // pass, and groups are bound afresh.
        pipeline = nullptr;
        std::fill(std::begin(groups), std::end(groups), nullptr);
        dirty = 0;
        break;
      }
      // The end timestamp is written after vkCmdEndRendering at bottom of pipe, so it follows all
      // of the pass's rendering work.
      case Op::EndPass: {
        vkCmdEndRendering(cb);
        PassInfo& pass = list.passes[c.u[0]];
        if (pass.queries != nullptr && pass.query_end != kQuerySetIndexUndefined)
          vkCmdWriteTimestamp2(cb, VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, pass.queries->pool, pass.query_end);
        break;
      }
      // A new pipeline marks all 8 group slots dirty, because its layout may not accept sets bound
      // under the previous one.
      case Op::SetPipeline:
        pipeline = static_cast<RenderPipelineImpl*>(c.a);
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->pipeline);
        dirty = 0xFF;
        break;
      // Only the slot and its dirty bit are updated here; the descriptor set is bound at the next
      // Draw.
      case Op::SetBindGroup:
        groups[c.u[0]] = static_cast<BindGroupImpl*>(c.a);
        dirty |= 1u << c.u[0];
        break;
      // The buffer's barrier was already issued by the BeginPass scan; here it is only bound at
      // slot u[0] with offset x[0].
      case Op::SetVertexBuffer: {
        VkBuffer buffer = static_cast<BufferImpl*>(c.a)->buffer;
        VkDeviceSize offset = c.x[0];
        vkCmdBindVertexBuffers(cb, c.u[0], 1, &buffer, &offset);
        break;
      }
      case Op::SetViewport: {
        // The viewport is flipped like the pass default: y moves to the bottom edge and the height
        // becomes negative. For example, y = 10 and h = 50 give y = 60 and height = -50. f[4] and
        // f[5] are the depth range.
        VkViewport viewport{c.f[0], c.f[1] + c.f[3], c.f[2], -c.f[3], c.f[4], c.f[5]};
        vkCmdSetViewport(cb, 0, 1, &viewport);
        break;
      }
      case Op::SetScissor: {
        // Scissors are not flipped; they pass through in framebuffer coordinates.
        VkRect2D scissor{{static_cast<int32_t>(c.u[0]), static_cast<int32_t>(c.u[1])}, {c.u[2], c.u[3]}};
        vkCmdSetScissor(cb, 0, 1, &scissor);
        break;
      }
      // Only dirty groups within the pipeline layout's group count are bound, and then every dirty
      // bit is cleared. u[0..3] are vertex count, instance count, first vertex and first instance.
      case Op::Draw: {
        const uint32_t group_count = static_cast<uint32_t>(pipeline->layout->groups.size());
        for (uint32_t g = 0; g < group_count; ++g) {
          if ((dirty & (1u << g)) == 0) continue;
          vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->layout->layout, g, 1, &groups[g]->set,
                                  0, nullptr);
        }
        dirty = 0;
        vkCmdDraw(cb, c.u[0], c.u[1], c.u[2], c.u[3]);
        break;
      }
    }
  }
}

// Queue writes staged in pending are recorded first, so they run before the lists in the same
// submission. Then each valid list is recorded into one command buffer. The timeline semaphore is
// signaled with last_submitted + 1, and that serial is returned on success; otherwise
// last_submitted is returned. On a lost device everything is dropped without recording.
uint64_t DeviceImpl::submit(std::span<CommandBufferImpl* const> lists, SurfaceImpl* present) {
  if (lost) {
    pending.clear();
    for (CommandBufferImpl* l : lists) l->list.clear();
    return last_submitted;
  }
  // A buffer list that references a destroyed or mapped resource is not run at all.
  for (CommandBufferImpl* l : lists) {
    // Lists already marked invalid are skipped here and not recorded below, but they are still
    // marked submitted and cleared.
    if (!l->valid) continue;
    if (l->submitted) {
      validation("command buffer " + quoted(l->label) + " was submitted before");
      l->valid = false;
      continue;
    }
    // The first offending reference invalidates the whole list and ends the check for that list.
    for (Object* o : l->list.refs) {
      const char* why = nullptr;
      if (o->kind == kBuffer) {
        auto* b = static_cast<BufferImpl*>(o);
        if (b->destroyed) why = "destroyed buffer";
        else if (b->map_state != MapState::Unmapped) why = "mapped buffer";
      } else if (o->kind == kTexture && static_cast<TextureImpl*>(o)->destroyed) {
        why = "destroyed texture";
      } else if (o->kind == kQuerySet && static_cast<QuerySetImpl*>(o)->destroyed) {
        why = "destroyed query set";
      }
      if (why != nullptr) {
        validation("command buffer " + quoted(l->label) + " uses the " + why + " " + quoted(o->label) +
                   "; it is not submitted");
        l->valid = false;
        break;
      }
    }
  }
  // Returning here happens before anything is recorded, so pending and the lists are left as they
  // were.
  VkCommandBuffer cb = begin_command_buffer();
  if (cb == VK_NULL_HANDLE) return last_submitted;
  SurfaceImpl* touched = nullptr;
  // This is reset before recording because Barriers::buffer sets it for any GPU write to a MapRead
  // buffer in this submission.
  host_read_pending = false;
  record(pending, cb, touched);
  // Objects referenced by the staged writes are no longer pending once those writes are recorded.
  for (const Command& c : pending.commands) {
    if (c.a != nullptr) c.a->in_pending = false;
    if (c.b != nullptr) c.b->in_pending = false;
  }
  pending.clear();
  for (CommandBufferImpl* l : lists) {
    if (l->valid) record(l->list, cb, touched);
    l->submitted = true;
    l->list.clear();
  }
  Barriers barriers(*this);
  // The acquired image moves to PRESENT_SRC with no access. Setting touched to present makes this
  // submission wait on its acquire semaphore even if nothing drew to it.
  if (present != nullptr && present->acquired >= 0) {
    TextureImpl* image = present->images[static_cast<size_t>(present->acquired)].get();
    barriers.image(image, 0, 0, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0, false, false);
    touched = present;
  }
  // The final flush emits the present transition and advances the batch.
  barriers.flush(cb);
  // GPU writes are made visible to host reads of mapped MapRead buffers once the timeline reaches
  // this serial.
  if (host_read_pending) {
    VkMemoryBarrier2 host{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
                          .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                          .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
                          .dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT,
                          .dstAccessMask = VK_ACCESS_2_HOST_READ_BIT};
    VkDependencyInfo dep{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO, .memoryBarrierCount = 1, .pMemoryBarriers = &host};
    vkCmdPipelineBarrier2(cb, &dep);
  }
  if (!check(vkEndCommandBuffer(cb), "vkEndCommandBuffer")) return last_submitted;
  // The serial is committed to last_submitted only after vkQueueSubmit2 succeeds.
  const uint64_t serial = last_submitted + 1;
  waits.clear();
  signals.clear();
  // The acquire semaphore is waited on once: clearing acquire_wait keeps later submissions from
  // waiting on it again, and acquire_serials records which serial consumed it.
  if (touched != nullptr && touched->acquire_wait != VK_NULL_HANDLE) {
    waits.push_back({.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO,
                     .semaphore = touched->acquire_wait,
                     .stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT});
    touched->acquire_serials[touched->acquire_index] = serial;
    touched->acquire_wait = VK_NULL_HANDLE;
  }
  // Every submission signals the timeline with its serial, and that is the value callers compare
  // completed work against.
  signals.push_back({.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO,
                     .semaphore = timeline,
                     .value = serial,
                     .stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT});
  // The present semaphore is binary, so it carries no value.
  if (present != nullptr && present->acquired >= 0) {
    signals.push_back({.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO,
                       .semaphore = present->present_semaphores[static_cast<size_t>(present->acquired)],
                       .stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT});
  }
  VkCommandBufferSubmitInfo cb_info{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO, .commandBuffer = cb};
  VkSubmitInfo2 info{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2,
                     .waitSemaphoreInfoCount = static_cast<uint32_t>(waits.size()),
                     .pWaitSemaphoreInfos = waits.data(),
                     .commandBufferInfoCount = 1,
                     .pCommandBufferInfos = &cb_info,
                     .signalSemaphoreInfoCount = static_cast<uint32_t>(signals.size()),
                     .pSignalSemaphoreInfos = signals.data()};
  // On failure the command buffer goes back to free_command_buffers and no serial is used up. The
  // lists were already marked submitted and cleared.
  if (!check(vkQueueSubmit2(queue, 1, &info, VK_NULL_HANDLE), "vkQueueSubmit2")) {
    free_command_buffers.push_back(cb);
    return last_submitted;
  }
  last_submitted = serial;
  // Each command buffer is paired with its serial, so it can be recycled once the timeline reaches
  // that value.
  command_buffers_in_flight.emplace_back(serial, cb);
  return serial;
}

}  // namespace detail

// [SECTION] Queue

SubmissionIndex Queue::submit(std::span<const CommandBuffer> command_buffers) {
  // Non-null handles are gathered into the device's reusable vector. That vector is then swapped
  // into a local one, so a nested submit during d->submit gets an empty one; afterwards it is
  // cleared and swapped back so its capacity is reused.
  DeviceImpl* d = impl<DeviceImpl>(*this);
  d->submit_lists.clear();
  for (const CommandBuffer& cb : command_buffers) {
    auto* l = impl<CommandBufferImpl>(cb);
    if (l != nullptr) d->submit_lists.push_back(l);
  }
  // Keeps the lists alive while they are recorded (the handles do; the copy is for reentrancy).
  std::vector<CommandBufferImpl*> lists;
  lists.swap(d->submit_lists);
  const uint64_t serial = d->submit(lists, nullptr);
  lists.clear();
  d->submit_lists.swap(lists);
  return serial;
}

// A single command buffer is passed on as a one-element span.
SubmissionIndex Queue::submit(const CommandBuffer& command_buffer) { return submit(std::span(&command_buffer, 1)); }

// Checks run in a fixed order and report through validation. A lost device, a null handle or an
// invalid buffer returns silently. On success the data is copied into staging memory and a copy is
// queued in pending, which the next submit records ahead of its lists.
void Queue::write_buffer(const Buffer& buffer, uint64_t offset, std::span<const std::byte> data) {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  auto* b = impl<BufferImpl>(buffer);
  if (d->lost || b == nullptr || !b->valid) return;
  auto name = [&] { return "write_buffer to buffer " + quoted(b->label); };  // built only on failure
  if (b->destroyed) return d->validation(name() + ": it was destroyed");
  if (!b->usage.contains(BufferUsage::CopyDst)) return d->validation(name() + ": it lacks CopyDst usage");
  if (b->map_state != MapState::Unmapped) return d->validation(name() + ": it is mapped");
  if (offset % 4 != 0 || data.size() % 4 != 0) return d->validation(name() + ": offset and size must be multiples of 4");
  // Comparing data.size() against size - offset avoids overflow. For example, with size 256 and
  // offset 200, 64 bytes exceed the remaining 56 and are rejected.
  if (offset > b->size || data.size() > b->size - offset) return d->validation(name() + ": the range lies outside it");
  // An empty write is still validated before being dropped here.
  if (data.empty()) return;
  Command c{.op = Op::CopyStagingToBuffer};
  // stage sets c.staging and c.x[0] to the staging buffer and offset and returns the host address.
  // Null means staging failed, and the write is dropped.
  std::byte* staged = d->stage(data.size(), c.staging, c.x[0]);
  if (staged == nullptr) return;
  std::memcpy(staged, data.data(), data.size());
  c.x[1] = offset;
  c.x[2] = data.size();
  c.a = CommandList::name(b);
  d->pending.commands.push_back(c);
}

void Queue::write_buffer(const Buffer& buffer, uint64_t offset, const void* data, size_t size) {
  write_buffer(buffer, offset, std::span(static_cast<const std::byte*>(data), size));
}

// The checks follow write_buffer. The source rows are then repacked tightly into staging, and one
// CopyStagingToTexture covering all layers is queued in pending.
void Queue::write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                          const TexelCopyBufferLayout& layout, const Extent3D& size) {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  auto* t = impl<TextureImpl>(destination.texture);
  if (d->lost || t == nullptr || !t->valid) return;
  auto name = [&] { return "write_texture to texture " + quoted(t->label); };  // built only on failure
  if (t->destroyed) return d->validation(name() + ": it was destroyed");
  if (!t->usage.contains(TextureUsage::CopyDst)) return d->validation(name() + ": it lacks CopyDst usage");
  if (t->samples != 1 || is_depth(t->format)) return d->validation(name() + ": it is multisampled or a depth texture");
  const uint32_t mip = destination.mip_level;
  if (mip >= t->mip_levels) return d->validation(name() + ": no such mip level");
  // Mip extents never fall below 1. For example, width 100 at mip 3 is 12, and at mip 7 it would
  // be 0, so it becomes 1.
  const uint32_t w = std::max(1u, t->size.width >> mip), h = std::max(1u, t->size.height >> mip);
  const Origin3D& o = destination.origin;
  // The sums are taken in 64 bits, so a large origin plus size cannot wrap past the bounds check.
  if (uint64_t(o.x) + size.width > w || uint64_t(o.y) + size.height > h ||
      uint64_t(o.z) + size.depth_or_array_layers > t->size.depth_or_array_layers)
    return d->validation(name() + ": the region lies outside the texture");
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;
  const uint64_t row = uint64_t(size.width) * bytes_per_texel(t->format);
  // Zero bytes per row or rows per image mean tightly packed: one row of the region, or the
  // region's height.
  const uint64_t pitch = layout.bytes_per_row == 0 ? row : layout.bytes_per_row;
  const uint64_t rows = layout.rows_per_image == 0 ? size.height : layout.rows_per_image;
  if (pitch < row || rows < size.height)
    return d->validation(name() + ": bytes per row or rows per image are smaller than the region");
  // needed is the offset of the last byte of the last row of the last layer, plus one. For
  // example, 10 texels of 4 bytes give a row of 40; with pitch 64, 16 rows per image, height 8 and
  // 2 layers, it is 64 * (16 + 7) + 40 = 1512.
  const uint64_t needed =
      layout.offset + pitch * (rows * (size.depth_or_array_layers - 1) + (size.height - 1)) + row;
  if (needed > data.size())
    return d->validation(name() + ": " + std::to_string(data.size()) + " bytes given, the region needs " +
                         std::to_string(needed));
  // The staged copy has no padding, so the same example needs 40 * 8 * 2 = 640 bytes.
  const uint64_t total = row * size.height * size.depth_or_array_layers;
  Command c{.op = Op::CopyStagingToTexture};
  std::byte* staged = d->stage(total, c.staging, c.x[0]);
  if (staged == nullptr) return;
  // Repacked tightly, so any source pitch works.
  for (uint32_t layer = 0; layer < size.depth_or_array_layers; ++layer)
    for (uint32_t y = 0; y < size.height; ++y)
      std::memcpy(staged + (uint64_t(layer) * size.height + y) * row,
                  data.data() + layout.offset + (uint64_t(layer) * rows + y) * pitch, row);
  // These slots match what record unpacks for CopyStagingToTexture: mip, origin, width and height
  // in u, and the layer count in x[1].
  c.u[0] = mip, c.u[1] = o.x, c.u[2] = o.y, c.u[3] = o.z, c.u[4] = size.width, c.u[5] = size.height;
  c.x[1] = size.depth_or_array_layers;
  c.a = CommandList::name(t);
  d->pending.commands.push_back(c);
}

// The callback is tied to the latest serial at the time of the call, so it covers work submitted
// before it and no later submission.
void Queue::on_submitted_work_done(std::function<void()> callback) {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  d->work_done.push_back({d->last_submitted, std::move(callback)});
}

// The adapter's timestamp period converts query ticks to nanoseconds.
float Queue::get_timestamp_period() const { return impl<DeviceImpl>(*this)->adapter->timestamp_period; }

}  // namespace tessarin::gpu
