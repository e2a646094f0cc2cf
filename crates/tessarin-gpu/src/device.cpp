// The device: error reporting, loss, deferred destruction, completion callbacks, staging
// memory; and the resources: buffers, textures, views and samplers.
#include <algorithm>
#include <bit>
#include <cstring>

#include "internal.hpp"

namespace tessarin::gpu {
using namespace detail;

namespace detail {

namespace {
// Wraps a label in double quotes for validation and error messages.
std::string quoted(const std::string& label) { return "\"" + label + "\""; }
// 4u << 20 is 4194304 bytes (4 MiB). Uploads up to this size share ring chunks; larger ones get a
// chunk of their own.
constexpr uint64_t kStagingChunk = 4u << 20;  // one ring chunk
// prepare_staging makes this many chunks up front; stage() makes more only when none is free.
constexpr size_t kStagingRing = 3;            // ring chunks made with the device
}  // namespace

// After loss every error is dropped. Before it, an error goes to the uncaptured-error callback if
// one is set, otherwise to stderr.
void DeviceImpl::error(ErrorType type, std::string message) {
  if (lost) return;
  if (on_error) {
    on_error(type, message);
  } else {
    std::fprintf(stderr, "[tessarin-gpu] uncaptured error: %s\n", message.c_str());
  }
}

// Returns true only for VK_SUCCESS, so any other code, positive ones included, counts as failure.
// Device loss goes to lose(). Host or device memory exhaustion is reported as OutOfMemory, and
// anything else as Internal.
bool DeviceImpl::check(VkResult result, const char* what) {
  if (result == VK_SUCCESS) return true;
  if (result == VK_ERROR_DEVICE_LOST) {
    lose(DeviceLostReason::Unknown, std::string(what) + ": VK_ERROR_DEVICE_LOST");
  } else if (result == VK_ERROR_OUT_OF_DEVICE_MEMORY || result == VK_ERROR_OUT_OF_HOST_MEMORY) {
    error(ErrorType::OutOfMemory, std::string(what) + ": " + vk_result_text(result));
  } else {
    error(ErrorType::Internal, std::string(what) + ": " + vk_result_text(result));
  }
  return false;
}

// Runs once. lost is set before the callback so that errors or a second loss raised from inside it
// are ignored. The callback is copied first, so replacing on_lost from within the call cannot
// destroy the function that is running. The final collect() treats all submitted work as done.
void DeviceImpl::lose(DeviceLostReason reason, std::string message) {
  if (lost) return;
  lost = true;
  DeviceLostCallback callback = on_lost;
  if (callback) callback(reason, message);
  collect();
}

// Tags the handle with the latest submission serial, since work already submitted may still use
// it; collect() destroys it once the timeline reaches that serial. A zero handle is skipped.
void DeviceImpl::defer(VkObjectType type, uint64_t handle) {
  if (handle == 0) return;
  garbage.push_back({last_submitted, type, handle});
}

namespace {
// Calls the Vulkan destroy or free function that matches each deferred object type.
void destroy_now(VkDevice device, const Garbage& g) {
  switch (g.type) {
    case VK_OBJECT_TYPE_BUFFER: vkDestroyBuffer(device, reinterpret_cast<VkBuffer>(g.handle), nullptr); break;
    case VK_OBJECT_TYPE_IMAGE: vkDestroyImage(device, reinterpret_cast<VkImage>(g.handle), nullptr); break;
    case VK_OBJECT_TYPE_IMAGE_VIEW: vkDestroyImageView(device, reinterpret_cast<VkImageView>(g.handle), nullptr); break;
    case VK_OBJECT_TYPE_SAMPLER: vkDestroySampler(device, reinterpret_cast<VkSampler>(g.handle), nullptr); break;
    case VK_OBJECT_TYPE_DEVICE_MEMORY: vkFreeMemory(device, reinterpret_cast<VkDeviceMemory>(g.handle), nullptr); break;
    case VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT:
      vkDestroyDescriptorSetLayout(device, reinterpret_cast<VkDescriptorSetLayout>(g.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_DESCRIPTOR_POOL:
      vkDestroyDescriptorPool(device, reinterpret_cast<VkDescriptorPool>(g.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_PIPELINE_LAYOUT:
      vkDestroyPipelineLayout(device, reinterpret_cast<VkPipelineLayout>(g.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_PIPELINE: vkDestroyPipeline(device, reinterpret_cast<VkPipeline>(g.handle), nullptr); break;
    case VK_OBJECT_TYPE_SHADER_MODULE:
      vkDestroyShaderModule(device, reinterpret_cast<VkShaderModule>(g.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_QUERY_POOL: vkDestroyQueryPool(device, reinterpret_cast<VkQueryPool>(g.handle), nullptr); break;
    case VK_OBJECT_TYPE_SEMAPHORE: vkDestroySemaphore(device, reinterpret_cast<VkSemaphore>(g.handle), nullptr); break;
    case VK_OBJECT_TYPE_SWAPCHAIN_KHR:
      vkDestroySwapchainKHR(device, reinterpret_cast<VkSwapchainKHR>(g.handle), nullptr);
      break;
    default: break;
  }
}
}  // namespace

// Advances completed from the timeline semaphore, frees garbage, recycles command buffers and
// staging chunks, then answers map requests and work-done callbacks whose serial has finished.
void DeviceImpl::collect() {
  // Before the device exists there is nothing to collect.
  if (device == VK_NULL_HANDLE) return;
  // A lost device will never signal again, so everything submitted counts as finished.
  if (lost) {
    completed = last_submitted;
  } else if (completed < last_submitted) {
    uint64_t value = 0;
    if (check(vkGetSemaphoreCounterValue(device, timeline, &value), "vkGetSemaphoreCounterValue"))
      completed = std::max(completed, value);
    // The check above may itself have lost the device.
    if (lost) completed = last_submitted;
  }
  // Frees from the front only and stops at the first entry not yet finished, so this relies on
  // entries being appended in non-decreasing serial order.
  while (!garbage.empty() && garbage.front().serial <= completed) {
    destroy_now(device, garbage.front());
    garbage.pop_front();
  }
  // Removes an entry by swapping in the last one. i is not advanced in that branch, so the moved
  // entry is checked too; the list order is not kept.
  for (size_t i = 0; i < command_buffers_in_flight.size();) {
    if (command_buffers_in_flight[i].first <= completed) {
      free_command_buffers.push_back(command_buffers_in_flight[i].second);
      command_buffers_in_flight[i] = command_buffers_in_flight.back();
      command_buffers_in_flight.pop_back();
    } else {
      ++i;
    }
  }
  for (size_t i = 0; i < staging_in_flight.size();) {
    if (staging_in_flight[i].serial <= completed) {
      // The chunk is emptied and then returned by size: oversized chunks go to the best-fit list
      // that stage() searches, ring-sized ones go to the ring's free list.
      staging_in_flight[i].used = 0;
      (staging_in_flight[i].size > kStagingChunk ? staging_large_free : staging_free).push_back(staging_in_flight[i]);
      staging_in_flight[i] = staging_in_flight.back();
      staging_in_flight.pop_back();
    } else {
      ++i;
    }
  }
  // Callbacks may call back into the layer, so the finished ones are moved out first, and a
  // poll from inside a callback runs no callbacks itself.
  if (collecting) return;
  // Guards the callback section, so a callback that polls does not run callbacks again.
  collecting = true;
  ready_maps.clear();
  for (size_t i = 0; i < maps.size();) {
    if (maps[i].serial <= completed) {
      ready_maps.push_back(std::move(maps[i]));
      // erase keeps the remaining order, so callbacks fire in the order the requests were made.
      maps.erase(maps.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  for (MapRequest& request : ready_maps) {
    BufferImpl* buffer = request.buffer;
    MapAsyncStatus status = MapAsyncStatus::Aborted;
    // Success needs a buffer that is still Pending with the generation stored in the request.
    // unmap(), a later map_async or the buffer's destructor (which nulls the pointer) all leave
    // the status at Aborted.
    if (buffer != nullptr && buffer->map_state == MapState::Pending && buffer->map_generation == request.generation) {
      // A lost device answers Error; a destroyed buffer answers Aborted. In both cases the buffer
      // returns to Unmapped.
      if (lost || buffer->destroyed) {
        buffer->map_state = MapState::Unmapped;
        buffer->map_writable = false;
        status = lost ? MapAsyncStatus::Error : MapAsyncStatus::Aborted;
      } else {
        buffer->map_state = MapState::Mapped;
        status = MapAsyncStatus::Success;
      }
    }
    // Every finished request gets exactly one callback, whatever its status.
    if (request.callback) request.callback(status);
  }
  ready_maps.clear();
  ready_work.clear();
  // Work-done entries are moved out the same way as maps, keeping their order, so callbacks may
  // safely add new entries.
  for (size_t i = 0; i < work_done.size();) {
    if (work_done[i].serial <= completed) {
      ready_work.push_back(std::move(work_done[i]));
      work_done.erase(work_done.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  for (WorkDone& done : ready_work)
    if (done.callback) done.callback();
  ready_work.clear();
  collecting = false;
}

// The serial is clamped to what was submitted. For example, wait_serial(10) with last_submitted 7
// waits for 7. The timeout of UINT64_MAX blocks until the semaphore reaches the value or the wait
// fails.
void DeviceImpl::wait_serial(uint64_t serial) {
  serial = std::min(serial, last_submitted);
  if (!lost && completed < serial) {
    VkSemaphoreWaitInfo info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO,
                             .semaphoreCount = 1,
                             .pSemaphores = &timeline,
                             .pValues = &serial};
    check(vkWaitSemaphores(device, &info, UINT64_MAX), "vkWaitSemaphores");
  }
  collect();
  // The caller waits already: the finished command buffers are reset here rather than when the
  // next frame begins recording.
  if (lost) return;
  // Each recycled command buffer is reset here. Only those that reset successfully move to
  // reset_command_buffers; the free list is emptied either way.
  for (VkCommandBuffer cb : free_command_buffers) {
    if (check(vkResetCommandBuffer(cb, 0), "vkResetCommandBuffer")) reset_command_buffers.push_back(cb);
  }
  free_command_buffers.clear();
}

// Returns the first type allowed by bits that has every wanted flag and every preferred flag.
// Failing that, it returns the first type with only the wanted flags, and -1 if none has them.
// With preferred 0 the first wanted-compatible type returns at once, because flags & 0 == 0.
int32_t DeviceImpl::memory_type(uint32_t bits, VkMemoryPropertyFlags wanted, VkMemoryPropertyFlags preferred) const {
  int32_t fallback = -1;
  for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    if ((bits & (1u << i)) == 0) continue;
    VkMemoryPropertyFlags flags = memory.memoryTypes[i].propertyFlags;
    if ((flags & wanted) != wanted) continue;
    if ((flags & preferred) == preferred) return static_cast<int32_t>(i);
    if (fallback < 0) fallback = static_cast<int32_t>(i);
  }
  return fallback;
}

namespace {
// Picks a memory type for the requirements and allocates exactly req.size. When no type fits, it
// reports OutOfMemory and allocates nothing.
bool allocate(DeviceImpl& d, const VkMemoryRequirements& req, VkMemoryPropertyFlags wanted,
              VkMemoryPropertyFlags preferred, VkDeviceMemory& memory) {
  int32_t type = d.memory_type(req.memoryTypeBits, wanted, preferred);
  if (type < 0) {
    d.error(ErrorType::OutOfMemory, "no memory type fits");
    return false;
  }
  VkMemoryAllocateInfo info{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                            .allocationSize = req.size,
                            .memoryTypeIndex = static_cast<uint32_t>(type)};
  return d.check(vkAllocateMemory(d.device, &info, nullptr, &memory), "vkAllocateMemory");
}
// Host-visible and coherent: the CPU writes through the mapping with no flush calls.
constexpr VkMemoryPropertyFlags kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
}  // namespace

// Makes a transfer-source buffer backed by host-coherent memory that stays mapped for its whole
// life. When binding or mapping fails, the buffer and memory are released and chunk is reset to
// empty.
bool DeviceImpl::make_staging_chunk(uint64_t size, StagingChunk& chunk) {
  chunk = {};
  chunk.size = size;
  VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                          .size = chunk.size,
                          .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                          .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
  if (!check(vkCreateBuffer(device, &info, nullptr, &chunk.buffer), "vkCreateBuffer")) return false;
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device, chunk.buffer, &req);
  void* mapped = nullptr;
  if (!allocate(*this, req, kHost, 0, chunk.memory) ||
      !check(vkBindBufferMemory(device, chunk.buffer, chunk.memory, 0), "vkBindBufferMemory") ||
      !check(vkMapMemory(device, chunk.memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory")) {
    vkDestroyBuffer(device, chunk.buffer, nullptr);
    if (chunk.memory != VK_NULL_HANDLE) vkFreeMemory(device, chunk.memory, nullptr);
    chunk = {};
    return false;
  }
  chunk.mapped = static_cast<std::byte*>(mapped);
  // Touched now, so that no upload faults its pages in.
  std::memset(chunk.mapped, 0, chunk.size);
  return true;
}

// Pre-sizes the bookkeeping lists and makes the ring chunks. It stops at the first chunk that
// cannot be made, leaving fewer in the ring; stage() makes more later when needed.
void DeviceImpl::prepare_staging() {
  staging_in_flight.reserve(64);
  staging_free.reserve(64);
  staging_large_free.reserve(16);
  command_buffers_in_flight.reserve(16);
  free_command_buffers.reserve(16);
  reset_command_buffers.reserve(16);
  // Map requests: the pass timer's read-backs and the upload buffers mapped again each frame.
  maps.reserve(32);
  ready_maps.reserve(32);
  for (size_t i = 0; i < kStagingRing; ++i) {
    StagingChunk chunk;
    if (!make_staging_chunk(kStagingChunk, chunk)) return;
    staging_free.push_back(chunk);
  }
}

// Returns a CPU pointer into staging memory, with the buffer and offset the copy should read from,
// or nullptr if a chunk cannot be made. Sizes round up to 16 bytes, so 100 becomes 112 and offsets
// stay 16-aligned.
std::byte* DeviceImpl::stage(uint64_t size, VkBuffer& buffer, uint64_t& offset) {
  size = (size + 15) & ~uint64_t(15);
  // Oversized requests take the smallest free large chunk that fits. Otherwise a new chunk is made
  // with size rounded up to a power of two: 5 MiB becomes 8 MiB, which can then serve later
  // requests of up to 8 MiB.
  if (size > kStagingChunk) {
    // Its own chunk, the smallest free one that fits, read by the next submission only.
    auto fit = staging_large_free.end();
    for (auto c = staging_large_free.begin(); c != staging_large_free.end(); ++c)
      if (c->size >= size && (fit == staging_large_free.end() || c->size < fit->size)) fit = c;
    StagingChunk chunk;
    if (fit != staging_large_free.end()) {
      chunk = *fit;
      staging_large_free.erase(fit);
    } else if (!make_staging_chunk(std::bit_ceil(size), chunk)) {
      return nullptr;
    }
    chunk.used = size;
    // last_submitted + 1 is the submission the copy will join, so the chunk returns to the free
    // lists once that submission has finished.
    chunk.serial = last_submitted + 1;
    staging_in_flight.push_back(chunk);
    buffer = chunk.buffer;
    offset = 0;
    return chunk.mapped;
  }
  // The current chunk is retired when it cannot hold the request, with its serial set to the next
  // submission. A free ring chunk, or a newly made one, replaces it.
  if (staging_current.buffer == VK_NULL_HANDLE || staging_current.size - staging_current.used < size) {
    if (staging_current.buffer != VK_NULL_HANDLE) {
      staging_current.serial = last_submitted + 1;
      staging_in_flight.push_back(staging_current);
      staging_current = {};
    }
    if (!staging_free.empty()) {
      staging_current = staging_free.back();
      staging_free.pop_back();
    } else if (!make_staging_chunk(kStagingChunk, staging_current)) {
      return nullptr;
    }
  }
  // Allocation is a bump of used within the current chunk. For example, used 112 and size 64
  // returns offset 112 and leaves used at 176.
  buffer = staging_current.buffer;
  offset = staging_current.used;
  staging_current.used += size;
  return staging_current.mapped + offset;
}

// Waits for the GPU, then marks the device lost so that collect() treats all work as finished,
// answers pending maps and frees garbage. Unsubmitted pending work is dropped. The loop that
// follows destroys anything collect() left. Staging chunks, recycled encoders, the pool and the
// semaphore go before the device, which they all need.
DeviceImpl::~DeviceImpl() {
  if (device == VK_NULL_HANDLE) return;
  vkDeviceWaitIdle(device);
  lost = true;
  completed = last_submitted;
  pending.clear();
  collect();
  for (Garbage& g : garbage) destroy_now(device, g);
  garbage.clear();
  auto free_chunk = [&](StagingChunk& c) {
    if (c.buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, c.buffer, nullptr);
    if (c.memory != VK_NULL_HANDLE) vkFreeMemory(device, c.memory, nullptr);
  };
  free_chunk(staging_current);
  for (StagingChunk& c : staging_free) free_chunk(c);
  for (StagingChunk& c : staging_large_free) free_chunk(c);
  for (StagingChunk& c : staging_in_flight) free_chunk(c);
  for (CommandEncoderImpl* e : free_encoders) delete e;
  for (CommandBufferImpl* c : free_command_lists) delete c;
  for (RenderPassEncoderImpl* p : free_pass_encoders) delete p;
  vkDestroyCommandPool(device, command_pool, nullptr);
  vkDestroySemaphore(device, timeline, nullptr);
  vkDestroyDevice(device, nullptr);
}

// Submits pending work that uses this buffer, then settles its map requests. Entries already moved
// to ready_maps lose their buffer pointer, so collect() answers them Aborted. Queued requests are
// removed and answered Aborted at once. The callback is moved out before the erase, so a callback
// that changes maps is harmless.
BufferImpl::~BufferImpl() {
  DeviceImpl* d = device.get();
  if (d == nullptr) return;
  if (in_pending) d->flush_pending();
  // Requests do not hold their buffer: they are answered now (one being answered right now by
  // collect() forgets the buffer).
  for (MapRequest& r : d->ready_maps)
    if (r.buffer == this) r.buffer = nullptr;
  for (size_t i = 0; i < d->maps.size();) {
    if (d->maps[i].buffer != this) {
      ++i;
      continue;
    }
    auto callback = std::move(d->maps[i].callback);
    d->maps.erase(d->maps.begin() + static_cast<std::ptrdiff_t>(i));
    if (callback) callback(MapAsyncStatus::Aborted);
  }
  // Buffer::destroy has already deferred the handles when destroyed is set.
  if (!destroyed) {
    d->defer(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<uint64_t>(buffer));
    d->defer(VK_OBJECT_TYPE_DEVICE_MEMORY, reinterpret_cast<uint64_t>(memory));
  }
}

// The default view is released first, so its image view is deferred ahead of the image and
// destroyed before it. Swapchain images are not deferred here, and neither are handles that
// Texture::destroy already deferred.
TextureImpl::~TextureImpl() {
  if (in_pending && device) device->flush_pending();
  default_view.reset();
  DeviceImpl* d = device.get();
  if (d == nullptr || destroyed || swapchain) return;
  d->defer(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<uint64_t>(image));
  d->defer(VK_OBJECT_TYPE_DEVICE_MEMORY, reinterpret_cast<uint64_t>(memory));
}

TextureViewImpl::~TextureViewImpl() {
  if (device) device->defer(VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<uint64_t>(view));
}

SamplerImpl::~SamplerImpl() {
  if (device) device->defer(VK_OBJECT_TYPE_SAMPLER, reinterpret_cast<uint64_t>(sampler));
}

QuerySetImpl::~QuerySetImpl() {
  if (device && !destroyed) device->defer(VK_OBJECT_TYPE_QUERY_POOL, reinterpret_cast<uint64_t>(pool));
}

}  // namespace detail

// [SECTION] Device

Queue Device::get_queue() const { return Access::share<Queue>(Access::get(*this)); }
Features Device::features() const { return impl<DeviceImpl>(*this)->features; }
Limits Device::limits() const { return impl<DeviceImpl>(*this)->limits; }

void Device::set_uncaptured_error_callback(UncapturedErrorCallback callback) const {
  impl<DeviceImpl>(*this)->on_error = std::move(callback);
}
void Device::set_device_lost_callback(DeviceLostCallback callback) const {
  impl<DeviceImpl>(*this)->on_lost = std::move(callback);
}

// Returns true only when all submitted work has finished and no map or work-done callbacks remain.
bool Device::poll() const {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  d->collect();
  return d->completed == d->last_submitted && d->maps.empty() && d->work_done.empty();
}

void Device::wait_for(SubmissionIndex index) const { impl<DeviceImpl>(*this)->wait_serial(index); }

// Flushing first submits recorded but unsubmitted work, such as the clears queued by
// create_buffer, so the wait covers it too.
void Device::wait_idle() const {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  d->flush_pending();
  d->wait_serial(d->last_submitted);
}

// Does nothing on an already lost device. Otherwise it finishes all work and then loses the device
// with reason Destroyed, which fires the lost callback. Later creation calls return invalid
// handles.
void Device::destroy() const {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  if (d->lost) return;
  d->flush_pending();
  d->wait_serial(d->last_submitted);
  d->lose(DeviceLostReason::Destroyed, "the device was destroyed");
}

bool Device::is_lost() const { return impl<DeviceImpl>(*this)->lost; }

// Waits for submitted work first, so the loss is reported only after the GPU has finished it.
void testing::inject_device_loss(const Device& device, std::string_view message) {
  DeviceImpl* d = impl<DeviceImpl>(device);
  d->wait_serial(d->last_submitted);
  d->lose(DeviceLostReason::Unknown, std::string(message));
}

// [SECTION] Buffers

namespace {
// Makes a resource object that holds a shared reference to its device and a copy of the label.
template <class T>
T* child(DeviceImpl* d, std::string_view label) {
  T* object = new T;
  object->device = Ref<DeviceImpl>::share(d);
  object->label = label;
  return object;
}
}  // namespace

// Always returns a handle, which owns the object on every path; valid becomes true only at the
// end. On a lost device it returns an invalid handle without reporting anything.
Buffer Device::create_buffer(const BufferDescriptor& desc) const {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  auto* buffer = child<BufferImpl>(d, desc.label);
  Buffer handle = Access::adopt<Buffer>(buffer);
  buffer->size = desc.size;
  buffer->usage = desc.usage;
  buffer->valid = false;
  if (d->lost) return handle;
  const std::string name = "buffer " + quoted(buffer->label);
  if (desc.usage.empty()) {
    d->validation(name + " has no usage");
    return handle;
  }
  if (desc.size > d->limits.max_buffer_size) {
    d->validation(name + ": size " + std::to_string(desc.size) + " exceeds the largest buffer (" +
                  std::to_string(d->limits.max_buffer_size) + ")");
    return handle;
  }
  const bool map_read = desc.usage.contains(BufferUsage::MapRead);
  const bool map_write = desc.usage.contains(BufferUsage::MapWrite);
  // MapRead usage must be a subset of MapRead | CopyDst, so MapRead | Vertex is rejected. The
  // MapWrite check mirrors this with CopySrc.
  if (map_read && !BufferUsages(BufferUsage::MapRead | BufferUsage::CopyDst).contains(desc.usage)) {
    d->validation(name + ": MapRead combines only with CopyDst");
    return handle;
  }
  if (map_write && !BufferUsages(BufferUsage::MapWrite | BufferUsage::CopySrc).contains(desc.usage)) {
    d->validation(name + ": MapWrite combines only with CopySrc");
    return handle;
  }
  if (desc.mapped_at_creation && (desc.size % 4 != 0 || !(map_read || map_write))) {
    d->validation(name + ": mapped_at_creation needs a size that is a multiple of 4 and MapRead or MapWrite usage");
    return handle;
  }
  VkBufferUsageFlags usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (desc.usage.contains(BufferUsage::CopySrc)) usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (desc.usage.contains(BufferUsage::Index)) usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
  if (desc.usage.contains(BufferUsage::Vertex)) usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  if (desc.usage.contains(BufferUsage::Uniform)) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  if (desc.usage.contains(BufferUsage::Storage)) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  // The Vulkan size rounds up to a multiple of 4, with a minimum of 4: size 0 gives 4 and size 5
  // gives 8. The reported size() stays desc.size.
  VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                          .size = std::max<uint64_t>((desc.size + 3) & ~uint64_t(3), 4),
                          .usage = usage,
                          .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
  if (!d->check(vkCreateBuffer(d->device, &info, nullptr, &buffer->buffer), "vkCreateBuffer")) return handle;
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(d->device, buffer->buffer, &req);
  // Mappable buffers need host-coherent memory; read-back buffers prefer cached memory, and other
  // buffers prefer device-local memory.
  VkMemoryPropertyFlags wanted = map_read || map_write ? kHost : 0;
  VkMemoryPropertyFlags preferred = map_read    ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT
                                    : map_write ? 0
                                                : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  if (!allocate(*d, req, wanted, preferred, buffer->memory) ||
      !d->check(vkBindBufferMemory(d->device, buffer->buffer, buffer->memory, 0), "vkBindBufferMemory"))
    return handle;
  // Mappable buffers are mapped once for their whole life and zeroed. map_async and unmap only
  // switch map_state and never call vkMapMemory again.
  if (map_read || map_write) {
    void* mapped = nullptr;
    if (!d->check(vkMapMemory(d->device, buffer->memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory")) return handle;
    buffer->mapped = static_cast<std::byte*>(mapped);
    std::memset(buffer->mapped, 0, info.size);
    if (desc.mapped_at_creation) {
      buffer->map_state = MapState::Mapped;
      buffer->map_size = desc.size;
      buffer->map_writable = true;
    }
  } else {
    // Non-mappable buffers instead get a FillBuffer command, naming the buffer, in the pending
    // list.
    Command& c = d->pending.commands.emplace_back(Command{.op = Op::FillBuffer});
    c.a = CommandList::name(buffer);
  }
  buffer->valid = true;
  return handle;
}

// CopyDst is added to the usage so the contents can be written through the queue. A buffer made
// with MapRead or MapWrite together with other usages fails the combination check in
// create_buffer.
Buffer Device::create_buffer_init(const BufferInitDescriptor& desc) const {
  Buffer buffer = create_buffer(
      {.label = desc.label, .size = desc.contents.size(), .usage = desc.usage | BufferUsage::CopyDst});
  if (buffer.is_valid() && !desc.contents.empty()) get_queue().write_buffer(buffer, 0, desc.contents);
  return buffer;
}

uint64_t Buffer::size() const { return impl<BufferImpl>(*this)->size; }
BufferUsages Buffer::usage() const { return impl<BufferImpl>(*this)->usage; }

// Validation failures report an error and call the callback with Error straight away. A lost
// device calls back with Error and reports nothing.
void Buffer::map_async(MapMode mode, uint64_t offset, uint64_t size, std::function<void(MapAsyncStatus)> callback) {
  BufferImpl* b = impl<BufferImpl>(*this);
  DeviceImpl* d = b->device.get();
  auto fail = [&](std::string why) {
    d->validation("buffer " + quoted(b->label) + ": map_async " + why);
    if (callback) callback(MapAsyncStatus::Error);
  };
  if (d->lost) {
    if (callback) callback(MapAsyncStatus::Error);
    return;
  }
  if (!b->valid || b->destroyed) return fail("on an invalid or destroyed buffer");
  if (mode == MapMode::Read && !b->usage.contains(BufferUsage::MapRead)) return fail("for reading without MapRead usage");
  if (mode == MapMode::Write && !b->usage.contains(BufferUsage::MapWrite))
    return fail("for writing without MapWrite usage");
  if (b->map_state != MapState::Unmapped) return fail("while already mapped or mapping");
  // kWholeSize means the rest of the buffer: size 256 with offset 64 gives 192. An offset past the
  // end gives 0, which the next check rejects.
  if (size == kWholeSize) size = offset <= b->size ? b->size - offset : 0;
  if (offset > b->size || size > b->size - offset) return fail("beyond the buffer's end");
  if (offset % 8 != 0 || size % 4 != 0) return fail("with an offset not a multiple of 8 or a size not of 4");
  // Work still pending that touches the buffer goes out first (a MapWrite buffer never has any).
  if (b->in_pending) d->flush_pending();
  b->map_state = MapState::Pending;
  b->map_offset = offset;
  b->map_size = size;
  b->map_writable = mode == MapMode::Write;
  // The request completes with the current latest submission. The generation is incremented so
  // that an earlier request, or a later unmap, can be told apart.
  d->maps.push_back({b, d->last_submitted, std::move(callback), ++b->map_generation});
}

namespace {
// [offset, offset + size) of a mapped buffer's mapped range, else empty.
std::span<std::byte> mapped_range(BufferImpl* b, uint64_t offset, uint64_t size) {
  if (b == nullptr || b->map_state != MapState::Mapped) return {};
  // kWholeSize means the rest of the mapped window from offset. With a window of offset 64 and
  // size 128, offset 96 yields 96 bytes ending at byte 192. An offset outside the window returns
  // an empty span.
  if (size == kWholeSize) size = b->map_offset + b->map_size - std::min(offset, b->map_offset + b->map_size);
  if (offset < b->map_offset || offset > b->map_offset + b->map_size || size > b->map_offset + b->map_size - offset)
    return {};
  return {b->mapped + offset, static_cast<size_t>(size)};
}
}  // namespace

std::span<const std::byte> Buffer::get_const_mapped_range(uint64_t offset, uint64_t size) const {
  return mapped_range(impl<BufferImpl>(*this), offset, size);
}

// Writable spans exist only while mapped for writing or mapped at creation; a read mapping returns
// an empty span.
std::span<std::byte> Buffer::get_mapped_range(uint64_t offset, uint64_t size) {
  BufferImpl* b = impl<BufferImpl>(*this);
  if (b == nullptr || !b->map_writable) return {};
  return mapped_range(b, offset, size);
}

void Buffer::unmap() {
  BufferImpl* b = impl<BufferImpl>(*this);
  if (b == nullptr) return;
  // A pending map is aborted by its request seeing another generation.
  b->map_state = MapState::Unmapped;
  b->map_writable = false;
  ++b->map_generation;
}

// Submits pending commands that may use the buffer before deferring its handles. Setting destroyed
// keeps the destructor from deferring them a second time.
void Buffer::destroy() {
  BufferImpl* b = impl<BufferImpl>(*this);
  if (b == nullptr || b->destroyed) return;
  DeviceImpl* d = b->device.get();
  d->flush_pending();
  b->destroyed = true;
  b->map_state = MapState::Unmapped;
  b->map_writable = false;
  d->defer(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<uint64_t>(b->buffer));
  d->defer(VK_OBJECT_TYPE_DEVICE_MEMORY, reinterpret_cast<uint64_t>(b->memory));
}

// [SECTION] Textures and views

Texture Device::create_texture(const TextureDescriptor& desc) const {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  auto* t = child<TextureImpl>(d, desc.label);
  Texture handle = Access::adopt<Texture>(t);
  t->size = desc.size;
  t->mip_levels = desc.mip_level_count;
  t->samples = desc.sample_count;
  t->format = desc.format;
  t->usage = desc.usage;
  t->valid = false;
  if (d->lost) return handle;
  const std::string name = "texture " + quoted(t->label);
  const Extent3D& s = desc.size;
  const uint32_t largest = std::max(s.width, s.height);
  // Mip levels go from largest down to 1: 256×100 allows bit_width(256) = 9 levels.
  const uint32_t max_mips = largest == 0 ? 0 : static_cast<uint32_t>(std::bit_width(largest));
  const char* why = nullptr;
  if (desc.format == TextureFormat::Undefined) why = "has no format";
  else if (desc.usage.empty()) why = "has no usage";
  else if (s.width == 0 || s.height == 0 || s.depth_or_array_layers == 0) why = "has a zero size";
  else if (s.width > d->limits.max_texture_dimension_2d || s.height > d->limits.max_texture_dimension_2d)
    why = "is larger than the device's largest texture";
  else if (s.depth_or_array_layers > d->limits.max_texture_array_layers) why = "has more layers than the device allows";
  else if (desc.mip_level_count == 0 || desc.mip_level_count > max_mips) why = "has an impossible mip level count";
  else if (desc.sample_count != 1 && desc.sample_count != 4) why = "has a sample count other than 1 or 4";
  else if (desc.sample_count == 4 && (desc.mip_level_count != 1 || s.depth_or_array_layers != 1 ||
                                      !desc.usage.contains(TextureUsage::RenderAttachment)))
    why = "is multisampled but not a one-level, one-layer render attachment";
  if (why != nullptr) {
    d->validation(name + " " + why);
    return handle;
  }
  const bool depth = is_depth(desc.format);
  VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (desc.usage.contains(TextureUsage::CopySrc)) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (desc.usage.contains(TextureUsage::TextureBinding)) usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (desc.usage.contains(TextureUsage::StorageBinding)) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  if (desc.usage.contains(TextureUsage::RenderAttachment))
    usage |= depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  VkImageCreateFlags flags = 0;
  // Square images with six or more layers are made cube-compatible, so cube views can be created
  // later.
  if (s.depth_or_array_layers >= 6 && s.width == s.height) flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
  t->vk_format = to_vk(desc.format);
  VkImageFormatProperties props{};
  // sampleCounts uses one bit per count, with the bit value equal to the count, so the 1 or 4
  // checked above tests directly against it.
  if (vkGetPhysicalDeviceImageFormatProperties(d->adapter->physical, t->vk_format, VK_IMAGE_TYPE_2D,
                                               VK_IMAGE_TILING_OPTIMAL, usage, flags, &props) != VK_SUCCESS ||
      (props.sampleCounts & desc.sample_count) == 0) {
    d->validation(name + ": the device does not support " + std::string(to_string(desc.format)) +
                  " with this usage and sample count");
    return handle;
  }
  VkImageCreateInfo info{.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                         .flags = flags,
                         .imageType = VK_IMAGE_TYPE_2D,
                         .format = t->vk_format,
                         .extent = {s.width, s.height, 1},
                         .mipLevels = desc.mip_level_count,
                         .arrayLayers = s.depth_or_array_layers,
                         .samples = static_cast<VkSampleCountFlagBits>(desc.sample_count),
                         .tiling = VK_IMAGE_TILING_OPTIMAL,
                         .usage = usage,
                         .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                         .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
  if (!d->check(vkCreateImage(d->device, &info, nullptr, &t->image), "vkCreateImage")) return handle;
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(d->device, t->image, &req);
  if (!allocate(*d, req, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, t->memory) ||
      !d->check(vkBindImageMemory(d->device, t->image, t->memory, 0), "vkBindImageMemory"))
    return handle;
  // One Track per mip level per layer: 3 levels × 6 layers gives 18 entries.
  t->tracks.assign(size_t(desc.mip_level_count) * s.depth_or_array_layers, Track{});
  // Queues a ClearTexture command, naming the texture, in the pending list.
  Command& c = d->pending.commands.emplace_back(Command{.op = Op::ClearTexture});
  c.a = CommandList::name(t);
  t->valid = true;
  return handle;
}

uint32_t Texture::width() const { return impl<TextureImpl>(*this)->size.width; }
uint32_t Texture::height() const { return impl<TextureImpl>(*this)->size.height; }
uint32_t Texture::depth_or_array_layers() const { return impl<TextureImpl>(*this)->size.depth_or_array_layers; }
uint32_t Texture::mip_level_count() const { return impl<TextureImpl>(*this)->mip_levels; }
uint32_t Texture::sample_count() const { return impl<TextureImpl>(*this)->samples; }
TextureFormat Texture::format() const { return impl<TextureImpl>(*this)->format; }
TextureUsages Texture::usage() const { return impl<TextureImpl>(*this)->usage; }

namespace detail {
// Makes a view; invalid (reported) when the descriptor does not fit the texture.
void make_view(TextureImpl* t, const TextureViewDescriptor& desc, TextureViewImpl* v) {
  DeviceImpl* d = t->device.get();
  v->device = t->device;
  v->tex = t;
  v->label = desc.label.empty() ? t->label : std::string(desc.label);
  v->valid = false;
  if (!t->valid || d->lost) return;
  const uint32_t layers = t->size.depth_or_array_layers;
  v->format = desc.format == TextureFormat::Undefined ? t->format : desc.format;
  v->dimension = desc.dimension != TextureViewDimension::Undefined ? desc.dimension
                 : layers == 1                                      ? TextureViewDimension::D2
                                                                    : TextureViewDimension::D2Array;
  v->aspect = desc.aspect;
  v->base_mip = desc.base_mip_level;
  v->base_layer = desc.base_array_layer;
  // kAllMipLevels means the levels from the base onward: 5 levels with base 2 gives 3. A base past
  // the end gives 0, which the checks below reject.
  const uint64_t mip_count = desc.mip_level_count == kAllMipLevels
                                 ? (desc.base_mip_level <= t->mip_levels ? t->mip_levels - desc.base_mip_level : 0)
                                 : desc.mip_level_count;
  uint64_t layer_count = desc.array_layer_count;
  // kAllArrayLayers gives 1 layer for D2, 6 for Cube, and otherwise every layer from the base
  // onward.
  if (layer_count == kAllArrayLayers) {
    layer_count = v->dimension == TextureViewDimension::D2     ? 1
                  : v->dimension == TextureViewDimension::Cube ? 6
                  : desc.base_array_layer <= layers            ? layers - desc.base_array_layer
                                                               : 0;
  }
  const std::string name = "view " + quoted(v->label) + " of texture " + quoted(t->label);
  const char* why = nullptr;
  if (v->format != t->format) why = "has a format other than its texture's";
  else if (mip_count == 0 || uint64_t(desc.base_mip_level) + mip_count > t->mip_levels) why = "covers mip levels the texture lacks";
  else if (layer_count == 0 || uint64_t(desc.base_array_layer) + layer_count > layers) why = "covers layers the texture lacks";
  else if (v->dimension == TextureViewDimension::D2 && layer_count != 1) why = "is 2-D but covers several layers";
  else if (v->dimension == TextureViewDimension::Cube &&
           (layer_count != 6 || t->size.width != t->size.height || t->samples != 1))
    why = "is a cube but not 6 square layers";
  else if (t->samples != 1 && v->dimension != TextureViewDimension::D2) why = "of a multisampled texture is not 2-D";
  else if (desc.aspect == TextureAspect::DepthOnly && !is_depth(t->format)) why = "asks for the depth of a colour texture";
  if (why != nullptr) {
    d->validation(name + " " + why);
    return;
  }
  v->mip_count = static_cast<uint32_t>(mip_count);
  v->layer_count = static_cast<uint32_t>(layer_count);
  VkImageViewType type = v->dimension == TextureViewDimension::Cube      ? VK_IMAGE_VIEW_TYPE_CUBE
                         : v->dimension == TextureViewDimension::D2Array ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
                                                                         : VK_IMAGE_VIEW_TYPE_2D;
  VkImageViewCreateInfo info{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                             .image = t->image,
                             .viewType = type,
                             .format = t->vk_format,
                             .subresourceRange = {aspect_of(t->format), v->base_mip, v->mip_count, v->base_layer,
                                                  v->layer_count}};
  if (!d->check(vkCreateImageView(d->device, &info, nullptr, &v->view), "vkCreateImageView")) return;
  v->valid = true;
}
}  // namespace detail

// The default view is made once per texture and cached. Its owner is set to the texture, so
// handles to it count on the texture, and the texture's destructor frees it. A failed default view
// stays cached as invalid.
TextureView Texture::create_view() const {
  TextureImpl* t = impl<TextureImpl>(*this);
  if (!t->default_view) {
    t->default_view = std::make_unique<TextureViewImpl>();
    make_view(t, {}, t->default_view.get());
    t->default_view->owner = t;
  }
  return Access::share<TextureView>(t->default_view.get());
}

// A described view is a separate object that holds its own reference to the texture through
// v->texture.
TextureView Texture::create_view(const TextureViewDescriptor& desc) const {
  TextureImpl* t = impl<TextureImpl>(*this);
  auto* v = new TextureViewImpl;
  TextureView handle = Access::adopt<TextureView>(v);
  v->texture = Ref<TextureImpl>::share(t);
  make_view(t, desc, v);
  return handle;
}

// Does nothing for swapchain textures or textures already destroyed. Otherwise it submits pending
// work before deferring the image and memory.
void Texture::destroy() {
  TextureImpl* t = impl<TextureImpl>(*this);
  if (t == nullptr || t->destroyed || t->swapchain) return;
  DeviceImpl* d = t->device.get();
  d->flush_pending();
  t->destroyed = true;
  d->defer(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<uint64_t>(t->image));
  d->defer(VK_OBJECT_TYPE_DEVICE_MEMORY, reinterpret_cast<uint64_t>(t->memory));
}

// [SECTION] Samplers and query sets

Sampler Device::create_sampler(const SamplerDescriptor& desc) const {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  auto* s = child<SamplerImpl>(d, desc.label);
  Sampler handle = Access::adopt<Sampler>(s);
  s->valid = false;
  if (d->lost) return handle;
  const std::string name = "sampler " + quoted(s->label);
  // Written as negated comparisons so that NaN clamps are rejected too.
  if (!(desc.lod_min_clamp >= 0.0f) || !(desc.lod_max_clamp >= desc.lod_min_clamp)) {
    d->validation(name + " has an invalid level-of-detail clamp");
    return handle;
  }
  // max_anisotropy 0 is rejected. Any value above 1 requires linear mag, min and mipmap filters.
  if (desc.max_anisotropy == 0 ||
      (desc.max_anisotropy > 1 && (desc.mag_filter != FilterMode::Linear || desc.min_filter != FilterMode::Linear ||
                                   desc.mipmap_filter != FilterMode::Linear))) {
    d->validation(name + ": anisotropy above 1 needs linear filters everywhere");
    return handle;
  }
  auto address = [](AddressMode m) {
    return m == AddressMode::Repeat         ? VK_SAMPLER_ADDRESS_MODE_REPEAT
           : m == AddressMode::MirrorRepeat ? VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT
                                            : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  };
  auto filter = [](FilterMode m) { return m == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST; };
  const bool compare = desc.compare != CompareFunction::Undefined;
  // Anisotropy is enabled only when the device supports it. Otherwise it falls back to 1 and
  // reports nothing.
  const bool anisotropic = desc.max_anisotropy > 1 && d->anisotropy;
  VkSamplerCreateInfo info{
      .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
      .magFilter = filter(desc.mag_filter),
      .minFilter = filter(desc.min_filter),
      .mipmapMode = desc.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST,
      .addressModeU = address(desc.address_mode_u),
      .addressModeV = address(desc.address_mode_v),
      .addressModeW = address(desc.address_mode_w),
      .anisotropyEnable = anisotropic ? VK_TRUE : VK_FALSE,
      .maxAnisotropy = anisotropic ? static_cast<float>(desc.max_anisotropy) : 1.0f,
      .compareEnable = compare ? VK_TRUE : VK_FALSE,
      .compareOp = compare ? static_cast<VkCompareOp>(static_cast<int>(desc.compare) - 1) : VK_COMPARE_OP_ALWAYS,
      .minLod = desc.lod_min_clamp,
      .maxLod = desc.lod_max_clamp,
      .borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK};
  if (!d->check(vkCreateSampler(d->device, &info, nullptr, &s->sampler), "vkCreateSampler")) return handle;
  // Marks the sampler as filtering when any of its three filters is linear.
  s->filtering = desc.mag_filter == FilterMode::Linear || desc.min_filter == FilterMode::Linear ||
                 desc.mipmap_filter == FilterMode::Linear;
  s->comparison = compare;
  s->valid = true;
  return handle;
}

QuerySet Device::create_query_set(const QuerySetDescriptor& desc) const {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  auto* q = child<QuerySetImpl>(d, desc.label);
  QuerySet handle = Access::adopt<QuerySet>(q);
  q->count = desc.count;
  q->valid = false;
  if (d->lost) return handle;
  const std::string name = "query set " + quoted(q->label);
  if (!d->features.contains(Feature::TimestampQuery)) {
    d->validation(name + ": timestamp queries need the TIMESTAMP_QUERY feature");
    return handle;
  }
  // A query set holds from 1 to 4096 queries.
  if (desc.count == 0 || desc.count > 4096) {
    d->validation(name + " must hold 1 to 4096 queries");
    return handle;
  }
  VkQueryPoolCreateInfo info{.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO,
                             .queryType = VK_QUERY_TYPE_TIMESTAMP,
                             .queryCount = desc.count};
  if (!d->check(vkCreateQueryPool(d->device, &info, nullptr, &q->pool), "vkCreateQueryPool")) return handle;
  // The pool is reset from the host right after creation, so it starts with every query reset.
  vkResetQueryPool(d->device, q->pool, 0, desc.count);
  q->valid = true;
  return handle;
}

uint32_t QuerySet::count() const { return impl<QuerySetImpl>(*this)->count; }
// Every query set here is a timestamp set.
QueryType QuerySet::type() const { return QueryType::Timestamp; }
// Like Texture::destroy: pending work is submitted first, and destroyed keeps the destructor from
// deferring the pool again.
void QuerySet::destroy() {
  QuerySetImpl* q = impl<QuerySetImpl>(*this);
  if (q == nullptr || q->destroyed) return;
  q->device->flush_pending();
  q->destroyed = true;
  q->device->defer(VK_OBJECT_TYPE_QUERY_POOL, reinterpret_cast<uint64_t>(q->pool));
}

}  // namespace tessarin::gpu
