// Internal records of the GPU layer: the objects behind the public handles, the recorded command
// list and the device that owns submission, deferred destruction and error reporting.
// [SECTION] objects  [SECTION] resources  [SECTION] commands  [SECTION] device
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <tessarin/gpu.hpp>

namespace tessarin::gpu::detail {

// [SECTION] objects

inline constexpr uint8_t kBuffer = 1, kTexture = 2, kQuerySet = 3;

// Intrusively counted. An object with an owner (a texture's default view) counts on its owner.
class Object {
 public:
  virtual ~Object() = default;
  // Called when the count reaches zero; pooled objects return to their pool instead.
  virtual void last_release() { delete this; }
  std::atomic<uint32_t> refs{1};
  Object* owner = nullptr;
  bool valid = true;
  uint8_t kind = 0;  // kBuffer, kTexture or 0: lets a submission check what it references
  // Named by the device's pending list (queue writes, zeroing). That list does not count as a
  // reference (it would keep the device alive through its own children); instead an object
  // with pending work flushes it before it goes.
  bool in_pending = false;
  std::string label;
};

struct Access {
  static Object* get(const Handle& handle) { return handle.object_; }
  template <class T>
  static T* as(const Handle& handle) { return static_cast<T*>(handle.object_); }
  template <class H>
  static H adopt(Object* object) { return H(object); }
  template <class H>
  static H share(Object* object) {
    retain(object);
    return H(object);
  }
};

// A counted pointer for the implementation's own references.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) : p_(adopted) {}
  static Ref share(T* p) {
    retain(p);
    return Ref(p);
  }
  Ref(const Ref& o) : p_(o.p_) { retain(p_); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { release(p_); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

class DeviceImpl;
class InstanceImpl;

// Resource-state tracking for barriers: what the last accesses since the last barrier were.
struct Track {
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  uint64_t batch = 0;  // the barrier batch that last used it (to catch conflicting uses in one pass)
  VkPipelineStageFlags2 write_stages = 0;
  VkAccessFlags2 write_access = 0;
  VkPipelineStageFlags2 read_stages = 0;
  VkAccessFlags2 read_access = 0;
};

class InstanceImpl final : public Object {
 public:
  ~InstanceImpl() override;
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  std::function<void(std::string_view)> validation_callback;
  TestingSeams seams;
  bool has_xlib = false;
  bool has_wayland = false;
};

class AdapterImpl final : public Object {
 public:
  Ref<InstanceImpl> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
  AdapterInfo info;
  Features features;
  Limits limits;
  float timestamp_period = 1.0f;
};

// [SECTION] resources

class ChildObject : public Object {
 public:
  Ref<DeviceImpl> device;
};

enum class MapState : uint8_t { Unmapped, Pending, Mapped };

class BufferImpl final : public ChildObject {
 public:
  BufferImpl() { kind = kBuffer; }
  ~BufferImpl() override;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::byte* mapped = nullptr;  // persistent mapping of MapRead and MapWrite buffers
  uint64_t size = 0;
  BufferUsages usage;
  MapState map_state = MapState::Unmapped;
  uint64_t map_offset = 0, map_size = 0;
  uint32_t map_generation = 0;  // bumped by every map and unmap: stale requests are aborted
  bool map_writable = false;    // mapped (or being mapped) for writing
  bool destroyed = false;
  Track track;
};

class TextureViewImpl;
class SurfaceImpl;

class TextureImpl final : public ChildObject {
 public:
  TextureImpl() { kind = kTexture; }
  ~TextureImpl() override;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;  // none for swapchain images
  VkFormat vk_format = VK_FORMAT_UNDEFINED;
  Extent3D size;
  uint32_t mip_levels = 1;
  uint32_t samples = 1;
  TextureFormat format = TextureFormat::Undefined;
  TextureUsages usage;
  bool destroyed = false;
  bool swapchain = false;
  SurfaceImpl* surface = nullptr;  // owner of a swapchain image
  std::vector<Track> tracks;  // per subresource: index = layer * mip_levels + mip
  std::unique_ptr<TextureViewImpl> default_view;  // counts on this texture
  Track& track(uint32_t mip, uint32_t layer) { return tracks[size_t(layer) * mip_levels + mip]; }
};

class TextureViewImpl final : public ChildObject {
 public:
  ~TextureViewImpl() override;
  Ref<TextureImpl> texture;  // empty for the default view (which is owned by its texture)
  TextureImpl* tex = nullptr;
  VkImageView view = VK_NULL_HANDLE;
  TextureFormat format = TextureFormat::Undefined;
  TextureViewDimension dimension = TextureViewDimension::D2;
  TextureAspect aspect = TextureAspect::All;
  uint32_t base_mip = 0, mip_count = 1, base_layer = 0, layer_count = 1;
};

class SamplerImpl final : public ChildObject {
 public:
  ~SamplerImpl() override;
  VkSampler sampler = VK_NULL_HANDLE;
  bool filtering = false;
  bool comparison = false;
};

class BindGroupLayoutImpl final : public ChildObject {
 public:
  ~BindGroupLayoutImpl() override;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  std::vector<BindGroupLayoutEntry> entries;  // sorted by binding
  bool same_shape(const std::vector<BindGroupLayoutEntry>& other) const;
};

class PipelineLayoutImpl final : public ChildObject {
 public:
  ~PipelineLayoutImpl() override;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  std::vector<Ref<BindGroupLayoutImpl>> groups;
};

struct BoundResource {
  uint32_t binding = 0;
  BindingType type = BindingType::UniformBuffer;
  Ref<BufferImpl> buffer;
  uint64_t offset = 0, size = 0;
  Ref<SamplerImpl> sampler;
  Ref<TextureViewImpl> view;
};

class BindGroupImpl final : public ChildObject {
 public:
  ~BindGroupImpl() override;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  Ref<BindGroupLayoutImpl> layout;
  std::vector<BoundResource> resources;
};

struct ModuleEntry {
  std::string name;
  ShaderStage stage = ShaderStage::Vertex;
  VkShaderModule module = VK_NULL_HANDLE;
  std::vector<std::pair<uint32_t, uint32_t>> declared;  // (set, binding) the stage declares
  std::vector<uint32_t> input_locations;                // vertex inputs
};
struct ModuleBinding {
  ShaderBinding binding;  // name points into `name`
  std::string name;
};

class ShaderModuleImpl final : public ChildObject {
 public:
  ~ShaderModuleImpl() override;
  std::vector<ModuleEntry> entries;
  std::vector<ModuleBinding> bindings;
  const ModuleEntry* find(std::string_view name, ShaderStage stage) const;
};

struct VertexSlot {
  uint64_t stride = 0;
  VertexStepMode step = VertexStepMode::Vertex;
  uint64_t last_byte = 0;  // end of the furthest attribute within one element
};

class RenderPipelineImpl final : public ChildObject {
 public:
  ~RenderPipelineImpl() override;
  VkPipeline pipeline = VK_NULL_HANDLE;
  Ref<PipelineLayoutImpl> layout;
  std::vector<VertexSlot> slots;
  std::vector<TextureFormat> color_formats;
  TextureFormat depth_format = TextureFormat::Undefined;
  uint32_t samples = 1;
  bool depth_write = false;
};

class QuerySetImpl final : public ChildObject {
 public:
  QuerySetImpl() { kind = kQuerySet; }
  ~QuerySetImpl() override;
  VkQueryPool pool = VK_NULL_HANDLE;
  uint32_t count = 0;
  bool destroyed = false;
};

// [SECTION] commands

enum class Op : uint8_t {
  BeginPass,
  EndPass,
  SetPipeline,
  SetBindGroup,
  SetVertexBuffer,
  SetViewport,
  SetScissor,
  Draw,
  CopyBufferToBuffer,
  CopyTextureToBuffer,
  CopyBufferToTexture,
  CopyStagingToBuffer,
  CopyStagingToTexture,
  ResolveQuerySet,
  ClearTexture,
  FillBuffer,
};

struct Command {
  Op op;
  uint32_t u[6];
  uint64_t x[3];
  Object* a;  // retained by the list
  Object* b;
  float f[6];
  VkBuffer staging;
};

struct PassColor {
  TextureViewImpl* view = nullptr;
  TextureViewImpl* resolve = nullptr;
  LoadOp load = LoadOp::Clear;
  StoreOp store = StoreOp::Store;
  Color clear;
};
struct PassInfo {
  uint32_t color_count = 0;
  PassColor colors[8];
  TextureViewImpl* depth = nullptr;
  LoadOp depth_load = LoadOp::Clear;
  StoreOp depth_store = StoreOp::Store;
  float depth_clear = 1.0f;
  bool depth_read_only = false;
  QuerySetImpl* queries = nullptr;
  uint32_t query_begin = kQuerySetIndexUndefined, query_end = kQuerySetIndexUndefined;
  uint32_t width = 1, height = 1;
  uint32_t samples = 1;
  bool skip = false;  // invalid: recorded nothing
};

// Commands and the references that keep their objects alive until submission.
struct CommandList {
  std::vector<Command> commands;
  std::vector<PassInfo> passes;
  std::vector<Object*> refs;
  Object* keep(Object* object) {
    retain(object);
    refs.push_back(object);
    return object;
  }
  // For the device's pending list: named, not counted (see Object::in_pending).
  static Object* name(Object* object) {
    object->in_pending = true;
    return object;
  }
  void clear();
  bool empty() const { return commands.empty(); }
};

class CommandEncoderImpl final : public ChildObject {
 public:
  void last_release() override;
  CommandList list;
  bool in_pass = false;
  bool finished = false;
  // Pass-level state for draw validation.
  RenderPipelineImpl* pipeline = nullptr;
  BindGroupImpl* groups[8] = {};
  BufferImpl* vertex_buffers[16] = {};
  uint64_t vertex_sizes[16] = {};
  uint32_t pass_index = 0;
  size_t pass_first_command = 0;
  bool draw_error_reported = false;  // one report per pass
  bool pipeline_mismatch = false;
};

class CommandBufferImpl final : public ChildObject {
 public:
  void last_release() override;
  CommandList list;
  bool submitted = false;
};

class RenderPassEncoderImpl final : public ChildObject {
 public:
  void last_release() override;
  Ref<CommandEncoderImpl> encoder;
  bool ended = false;
};

// [SECTION] device

struct StagingChunk {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::byte* mapped = nullptr;
  uint64_t size = 0;
  uint64_t used = 0;
  uint64_t serial = 0;  // the submission that last read it
};

struct Garbage {
  uint64_t serial;
  VkObjectType type;
  uint64_t handle;
};

struct MapRequest {
  BufferImpl* buffer;  // not counted: a buffer going away answers its request first
  uint64_t serial;
  std::function<void(MapAsyncStatus)> callback;
  uint32_t generation = 0;
};
struct WorkDone {
  uint64_t serial;
  std::function<void()> callback;
};

class SurfaceImpl;

class DeviceImpl final : public Object {
 public:
  ~DeviceImpl() override;
  Ref<AdapterImpl> adapter;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkSemaphore timeline = VK_NULL_HANDLE;
  VkCommandPool command_pool = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory{};
  Features features;
  Limits limits;
  UncapturedErrorCallback on_error;
  DeviceLostCallback on_lost;
  bool lost = false;
  bool robust = true;
  bool anisotropy = false;

  uint64_t last_submitted = 0;
  uint64_t completed = 0;

  std::deque<Garbage> garbage;
  std::vector<std::pair<uint64_t, VkCommandBuffer>> command_buffers_in_flight;
  std::vector<VkCommandBuffer> free_command_buffers;   // executed, reset by the next wait
  std::vector<VkCommandBuffer> reset_command_buffers;  // reset, ready to record
  // Staging: uploads of up to one ring chunk share equal chunks made (and touched) with the
  // device; a larger upload (a still) gets a chunk of its own size, which small ones never take.
  std::vector<StagingChunk> staging_in_flight;
  std::vector<StagingChunk> staging_free;        // ring chunks
  std::vector<StagingChunk> staging_large_free;  // chunks of larger uploads
  StagingChunk staging_current;
  CommandList pending;  // queue writes and zero-initialisations for the next submission
  std::vector<MapRequest> maps;
  std::vector<WorkDone> work_done;
  std::vector<MapRequest> ready_maps;
  bool collecting = false;  // inside collect()'s callbacks
  std::vector<WorkDone> ready_work;
  std::vector<BindGroupLayoutImpl*> layout_cache;  // weak: layouts remove themselves
  std::vector<CommandEncoderImpl*> free_encoders;
  std::vector<CommandBufferImpl*> free_command_lists;
  std::vector<RenderPassEncoderImpl*> free_pass_encoders;

  // Scratch reused by every submission.
  std::vector<VkImageMemoryBarrier2> image_barriers;
  std::vector<VkBufferMemoryBarrier2> buffer_barriers;
  std::vector<VkSemaphoreSubmitInfo> waits;
  std::vector<VkSemaphoreSubmitInfo> signals;
  std::vector<CommandBufferImpl*> submit_lists;
  uint64_t batch = 1;              // barrier batch counter
  bool host_read_pending = false;  // a MapRead buffer was written in this submission

  void error(ErrorType type, std::string message);
  void validation(std::string message) { error(ErrorType::Validation, std::move(message)); }
  // Reports a failed Vulkan call: device loss to the lost callback, anything else as an error.
  bool check(VkResult result, const char* what);
  void lose(DeviceLostReason reason, std::string message);
  void defer(VkObjectType type, uint64_t handle);
  void collect();  // reads the timeline; drains garbage and runs callbacks of finished work
  void wait_serial(uint64_t serial);
  int32_t memory_type(uint32_t bits, VkMemoryPropertyFlags wanted, VkMemoryPropertyFlags preferred) const;
  // Staged bytes for the next submission; returns the chunk's buffer and the offset.
  std::byte* stage(uint64_t size, VkBuffer& buffer, uint64_t& offset);
  bool make_staging_chunk(uint64_t size, StagingChunk& chunk);
  // Reserves the per-submission lists and makes the staging ring, so steady frames neither
  // allocate nor touch fresh pages.
  void prepare_staging();
  // Submits the pending list with the given command lists; signals the timeline.
  uint64_t submit(std::span<CommandBufferImpl* const> lists, SurfaceImpl* present_surface);
  VkCommandBuffer begin_command_buffer();
  void record(CommandList& list, VkCommandBuffer cb, SurfaceImpl*& touched_surface);
  void flush_pending() {
    if (!pending.empty()) submit({}, nullptr);
  }
  BindGroupLayoutImpl* cached_layout(std::vector<BindGroupLayoutEntry> entries, std::string_view label);
};

class SurfaceImpl final : public Object {
 public:
  ~SurfaceImpl() override;
  void release_swapchain();
  Ref<InstanceImpl> instance;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  Ref<DeviceImpl> device;  // of the current configuration
  SurfaceConfiguration config;
  bool configured = false;
  bool outdated = false;  // the last present said the swapchain is out of date
  bool stale = false;     // an image was discarded: rebuild before the next acquire
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  std::vector<Ref<TextureImpl>> images;
  std::vector<VkSemaphore> present_semaphores;  // one per image
  std::vector<VkSemaphore> acquire_semaphores;  // a ring
  std::vector<uint64_t> acquire_serials;        // the submission that waited on each
  uint32_t next_acquire = 0;
  uint32_t acquire_index = 0;  // ring index of acquire_wait
  int32_t acquired = -1;  // image index held, -1 none
  VkSemaphore acquire_wait = VK_NULL_HANDLE;  // still to be waited on by a submission
};

// Public-handle helpers.
template <class T>
T* impl(const Handle& handle) {
  return Access::as<T>(handle);
}
inline DeviceImpl* device_of(const Handle& h) { return static_cast<ChildObject*>(Access::get(h))->device.get(); }

std::string vk_result_text(VkResult result);
VkFormat to_vk(TextureFormat format);
TextureFormat from_vk(VkFormat format);
VkImageAspectFlags aspect_of(TextureFormat format);
void make_view(TextureImpl* texture, const TextureViewDescriptor& desc, TextureViewImpl* view);

// SPIR-V scanning: the (set, binding) pairs of a module and the locations of its vertex inputs.
struct SpirvScan {
  std::vector<std::pair<uint32_t, uint32_t>> bindings;
  std::vector<uint32_t> input_locations;
  bool ok = false;
};
SpirvScan scan_spirv(std::span<const uint32_t> words);

}  // namespace tessarin::gpu::detail
