// tessarin::gpu: a small WebGPU-shaped layer over Vulkan 1.3 (dynamic rendering,
// synchronization2). It offers what the program draws with: instance, adapters, one device with
// its queue, buffers, 2-D / 2-D array / cube textures and their views, samplers, bind groups,
// shader modules from SPIR-V, render pipelines, command encoders with render passes and copies,
// timestamp query sets and window surfaces (X11 or Wayland handles). It does not offer compute,
// index buffers, storage textures, stencil, render bundles or error scopes.
//
// Promises kept from WebGPU: handles are reference-counted and keep their device alive; the GPU
// objects behind them are destroyed only once the GPU has finished with them; buffers and
// textures start zeroed; barriers and image layouts are automatic, per subresource; queue writes
// are staged and ordered with the submissions around them; clip space is y-up.
//
// Threading: a device and everything made from it are used from one thread at a time (the main
// thread). Callbacks (errors, device loss, buffer maps, work done) run on that thread, inside the
// call that detects the event or inside Device::poll / wait_idle / wait_for. The bytes of a range
// mapped for writing may be filled from another thread while the buffer stays mapped (the caller
// orders those writes before its unmap).
//
// Errors: nothing throws. Misuse is caught by the layer's own checks before Vulkan sees it and is
// reported once through the device's uncaptured-error callback; the call is then skipped and an
// object that failed to create is a valid handle in a failed state (draws that use it are skipped
// silently). A lost device (VK_ERROR_DEVICE_LOST) reaches the device-lost callback once, after
// which every call does nothing. Creation of the instance, adapter, device and surface returns an
// error text instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Xlib defines these as macros; they are WebGPU's enumerator names here. The header parses with
// Xlib included before it, but code that spells the enumerators should keep Xlib (SDL_syswm.h)
// out of its translation unit.
#pragma push_macro("Success")
#pragma push_macro("Always")
#pragma push_macro("None")
#undef Success
#undef Always
#undef None

namespace tessarin::gpu {

// [SECTION] Results and handles

// Failure text of a creation call.
struct Failure {
  std::string message;
};

// Either a value or a failure text.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Failure failure) : state_(std::move(failure)) {}
  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  std::variant<T, Failure> state_;
};

namespace detail {
class Object;
void retain(Object* object) noexcept;
void release(Object* object) noexcept;
struct Access;  // the implementation's way into handles
}  // namespace detail

// A counted reference to one layer object; empty when default-constructed.
class Handle {
 public:
  Handle() = default;
  Handle(const Handle& other) noexcept : object_(other.object_) { detail::retain(object_); }
  Handle(Handle&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Handle& operator=(const Handle& other) noexcept {
    detail::retain(other.object_);
    detail::release(std::exchange(object_, other.object_));
    return *this;
  }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) detail::release(std::exchange(object_, std::exchange(other.object_, nullptr)));
    return *this;
  }
  ~Handle() { detail::release(object_); }
  explicit operator bool() const { return object_ != nullptr; }
  // Same object (not merely equal descriptors).
  friend bool operator==(const Handle& a, const Handle& b) { return a.object_ == b.object_; }
  // False for an empty handle and for an object that failed to create.
  bool is_valid() const;

 protected:
  explicit Handle(detail::Object* adopted) : object_(adopted) {}
  detail::Object* object_ = nullptr;
  friend struct detail::Access;
};

// [SECTION] Enumerations and flags

enum class BackendType : uint8_t { Vulkan };
// In the order adapters are preferred.
enum class AdapterType : uint8_t { DiscreteGpu, IntegratedGpu, Other, VirtualGpu, Cpu };
enum class PowerPreference : uint8_t { HighPerformance, LowPower };
enum class ErrorType : uint8_t { Validation, OutOfMemory, Internal };
enum class DeviceLostReason : uint8_t { Unknown, Destroyed };

enum class TextureFormat : uint8_t {
  Undefined,
  R8Unorm,
  Rg8Unorm,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  Rgb10a2Unorm,
  R16Float,
  Rg16Float,
  Rgba16Float,
  R32Float,
  Rg32Float,
  Rgba32Float,
  R32Uint,
  Depth16Unorm,
  Depth32Float,
};
bool is_srgb(TextureFormat format);
bool is_depth(TextureFormat format);
uint32_t bytes_per_texel(TextureFormat format);  // 0 for Undefined

enum class TextureDimension : uint8_t { D2 };
enum class TextureViewDimension : uint8_t { Undefined, D2, D2Array, Cube };
enum class TextureAspect : uint8_t { All, DepthOnly };
enum class TextureSampleType : uint8_t { Float, UnfilterableFloat, Depth, Sint, Uint };
enum class AddressMode : uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : uint8_t { Nearest, Linear };
enum class CompareFunction : uint8_t { Undefined, Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class VertexFormat : uint8_t { Float32, Float32x2, Float32x3, Float32x4, Uint32, Uint32x2, Uint32x3, Uint32x4, Unorm8x4 };
enum class VertexStepMode : uint8_t { Vertex, Instance };
enum class PrimitiveTopology : uint8_t { TriangleList, TriangleStrip };
enum class FrontFace : uint8_t { Ccw, Cw };
enum class CullMode : uint8_t { None, Front, Back };
enum class BlendFactor : uint8_t {
  Zero, One, Src, OneMinusSrc, SrcAlpha, OneMinusSrcAlpha, Dst, OneMinusDst, DstAlpha, OneMinusDstAlpha,
};
enum class BlendOperation : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
enum class LoadOp : uint8_t { Clear, Load };
enum class StoreOp : uint8_t { Store, Discard };
enum class QueryType : uint8_t { Timestamp };
enum class MapMode : uint8_t { Read, Write };
enum class MapAsyncStatus : uint8_t { Success, Error, Aborted };
enum class PresentMode : uint8_t { Fifo, FifoRelaxed, Immediate, Mailbox };
enum class CompositeAlphaMode : uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };
enum class SurfaceStatus : uint8_t { Success, Suboptimal, Timeout, Outdated, Lost, Error };

// Binding kinds of bind-group layouts and shader binding tables.
enum class BindingType : uint8_t {
  UniformBuffer,
  StorageBuffer,
  ReadOnlyStorageBuffer,
  FilteringSampler,
  NonFilteringSampler,
  ComparisonSampler,
  Texture,
};

// Names as WebGPU spells them ("Bgra8UnormSrgb", "Mailbox", "Vulkan", ...).
std::string_view to_string(TextureFormat format);
std::string_view to_string(PresentMode mode);
std::string_view to_string(CompositeAlphaMode mode);
std::string_view to_string(BackendType backend);
std::string_view to_string(AdapterType type);
std::string_view to_string(SurfaceStatus status);

// Small bit sets over enumerations.
template <class Bits>
struct Flags {
  uint32_t bits = 0;
  constexpr Flags() = default;
  constexpr Flags(Bits bit) : bits(static_cast<uint32_t>(bit)) {}
  constexpr explicit Flags(uint32_t raw, int) : bits(raw) {}
  constexpr Flags operator|(Flags other) const { return Flags(bits | other.bits, 0); }
  constexpr Flags operator&(Flags other) const { return Flags(bits & other.bits, 0); }
  constexpr Flags without(Flags other) const { return Flags(bits & ~other.bits, 0); }
  constexpr Flags& operator|=(Flags other) { bits |= other.bits; return *this; }
  constexpr bool contains(Flags other) const { return (bits & other.bits) == other.bits; }
  constexpr bool empty() const { return bits == 0; }
  constexpr bool operator==(const Flags&) const = default;
};
#define TESSARIN_GPU_FLAG_OPS(E) \
  constexpr Flags<E> operator|(E a, E b) { return Flags<E>(a) | Flags<E>(b); }

enum class BufferUsage : uint32_t {
  MapRead = 1, MapWrite = 2, CopySrc = 4, CopyDst = 8, Index = 16, Vertex = 32, Uniform = 64, Storage = 128, QueryResolve = 512,
};
enum class TextureUsage : uint32_t { CopySrc = 1, CopyDst = 2, TextureBinding = 4, StorageBinding = 8, RenderAttachment = 16 };
enum class ShaderStage : uint32_t { Vertex = 1, Fragment = 2 };
enum class ColorWrite : uint32_t { Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15 };
enum class Feature : uint32_t { TimestampQuery = 1, TextureCompressionBc = 2, Float32Filterable = 4 };
TESSARIN_GPU_FLAG_OPS(BufferUsage)
TESSARIN_GPU_FLAG_OPS(TextureUsage)
TESSARIN_GPU_FLAG_OPS(ShaderStage)
TESSARIN_GPU_FLAG_OPS(Feature)
using BufferUsages = Flags<BufferUsage>;
using TextureUsages = Flags<TextureUsage>;
using ShaderStages = Flags<ShaderStage>;
using ColorWriteMask = Flags<ColorWrite>;
using Features = Flags<Feature>;
// Debug form of a feature set: "{TIMESTAMP_QUERY, FLOAT32_FILTERABLE}".
std::string to_string(Features features);

inline constexpr uint64_t kWholeSize = UINT64_MAX;
inline constexpr uint32_t kAllMipLevels = UINT32_MAX;
inline constexpr uint32_t kAllArrayLayers = UINT32_MAX;
inline constexpr uint32_t kQuerySetIndexUndefined = UINT32_MAX;
inline constexpr uint64_t kCopyBytesPerRowAlignment = 256;

// [SECTION] Plain records

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
};
struct Origin3D {
  uint32_t x = 0, y = 0, z = 0;
};
struct Extent3D {
  uint32_t width = 1, height = 1, depth_or_array_layers = 1;
};

struct AdapterInfo {
  std::string name;         // the device name the driver reports ("llvmpipe (LLVM 15.0.6, 256 bits)")
  std::string vendor;       // vendor id in hex
  std::string driver;       // driver name
  std::string driver_info;  // driver description and version
  BackendType backend = BackendType::Vulkan;
  AdapterType adapter_type = AdapterType::Other;
  uint32_t vendor_id = 0;
  uint32_t device_id = 0;
};

struct Limits {
  uint32_t max_texture_dimension_2d = 8192;
  uint32_t max_texture_array_layers = 256;
  uint32_t max_bind_groups = 4;
  uint32_t max_bindings_per_bind_group = 1000;
  uint32_t max_sampled_textures_per_shader_stage = 16;
  uint32_t max_samplers_per_shader_stage = 16;
  uint32_t max_storage_buffers_per_shader_stage = 8;
  uint32_t max_uniform_buffers_per_shader_stage = 12;
  uint64_t max_uniform_buffer_binding_size = 65536;
  uint64_t max_storage_buffer_binding_size = 134217728;
  uint32_t min_uniform_buffer_offset_alignment = 256;
  uint32_t min_storage_buffer_offset_alignment = 256;
  uint32_t max_vertex_buffers = 8;
  uint64_t max_buffer_size = 268435456;
  uint32_t max_vertex_attributes = 16;
  uint32_t max_vertex_buffer_array_stride = 2048;
  uint32_t max_color_attachments = 8;
};

// [SECTION] Shader sources

// One member of a uniform block, as the shader declares it.
struct UniformField {
  std::string_view name;
  uint32_t offset = 0;  // bytes from the start of the block
  uint32_t size = 0;    // bytes
};

// One resource variable a program declares. Layouts are derived from these tables; a test checks
// every table against its SPIR-V.
struct ShaderBinding {
  std::span<const UniformField> fields;  // members of a uniform block; empty otherwise
  std::string_view name;                 // the variable name (WGSL-style)
  uint32_t binding = 0;
  uint32_t group = 0;  // descriptor set
  uint64_t size = 0;   // byte size of a uniform block, 0 otherwise (minimum binding size)
  BindingType type = BindingType::UniformBuffer;
  // Textures only:
  TextureSampleType sample_type = TextureSampleType::Float;
  TextureViewDimension view_dimension = TextureViewDimension::D2;
  bool multisampled = false;
};

// One entry point: a stage compiled from GLSL (entry "main" in SPIR-V) under its program name.
struct ShaderEntryPoint {
  std::string_view name;  // "vs", "fs", "vertex", "fragment", ...
  ShaderStage stage = ShaderStage::Vertex;
  std::span<const uint32_t> spirv;
};

// A program: its binding table, its entry points and its label. Usually static data; the layer
// copies what it keeps.
struct ShaderSource {
  std::span<const ShaderBinding> bindings;
  std::span<const ShaderEntryPoint> entry_points;
  std::string_view label;
};

// [SECTION] Handles

class Device;
class Queue;
class Surface;
class TextureView;
class BindGroupLayout;

class Buffer : public Handle {
 public:
  Buffer() = default;
  uint64_t size() const;
  BufferUsages usage() const;
  // Maps [offset, offset + size) for reading (MapRead buffers) or writing (MapWrite buffers) once
  // all work submitted so far has finished; the callback runs inside a later poll / wait. size
  // kWholeSize means to the end.
  void map_async(MapMode mode, uint64_t offset, uint64_t size, std::function<void(MapAsyncStatus)> callback);
  // The mapped bytes of a mapped buffer (within the mapped range), else an empty span.
  std::span<const std::byte> get_const_mapped_range(uint64_t offset = 0, uint64_t size = kWholeSize) const;
  // The same, writable: empty unless the buffer is mapped for writing (or at creation).
  std::span<std::byte> get_mapped_range(uint64_t offset = 0, uint64_t size = kWholeSize);
  void unmap();
  void destroy();

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

struct TextureViewDescriptor {
  std::string_view label;
  TextureFormat format = TextureFormat::Undefined;                  // Undefined: the texture's
  TextureViewDimension dimension = TextureViewDimension::Undefined;  // Undefined: D2 or D2Array by layers
  TextureAspect aspect = TextureAspect::All;
  uint32_t base_mip_level = 0;
  uint32_t mip_level_count = kAllMipLevels;
  uint32_t base_array_layer = 0;
  uint32_t array_layer_count = kAllArrayLayers;
};

class Texture : public Handle {
 public:
  Texture() = default;
  uint32_t width() const;
  uint32_t height() const;
  uint32_t depth_or_array_layers() const;
  uint32_t mip_level_count() const;
  uint32_t sample_count() const;
  TextureFormat format() const;
  TextureUsages usage() const;
  // The default view (no descriptor) is made once and shared.
  TextureView create_view() const;
  TextureView create_view(const TextureViewDescriptor& descriptor) const;
  void destroy();

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

class TextureView : public Handle {
 public:
  TextureView() = default;

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

class Sampler : public Handle {
 public:
  Sampler() = default;

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

class BindGroupLayout : public Handle {
 public:
  BindGroupLayout() = default;

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

class PipelineLayout : public Handle {
 public:
  PipelineLayout() = default;

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

class BindGroup : public Handle {
 public:
  BindGroup() = default;

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

class ShaderModule : public Handle {
 public:
  ShaderModule() = default;

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

class RenderPipeline : public Handle {
 public:
  RenderPipeline() = default;
  // The layout of bind group `group` (derived from the shader tables for automatic layouts).
  BindGroupLayout get_bind_group_layout(uint32_t group) const;

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

class QuerySet : public Handle {
 public:
  QuerySet() = default;
  uint32_t count() const;
  QueryType type() const;
  void destroy();

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

class CommandBuffer : public Handle {
 public:
  CommandBuffer() = default;

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

// [SECTION] Descriptors

// Defaults: no label, size 0, no usage, not mapped. MapRead combines only with CopyDst, MapWrite
// only with CopySrc. mapped_at_creation (MapRead or MapWrite buffers here, size a multiple of 4)
// starts the buffer mapped for writing over its whole size, its bytes zero.
struct BufferDescriptor {
  std::string_view label;
  uint64_t size = 0;
  BufferUsages usage;
  bool mapped_at_creation = false;
};
// A buffer created with these contents (size = contents.size(); CopyDst is added internally).
struct BufferInitDescriptor {
  std::string_view label;
  std::span<const std::byte> contents;
  BufferUsages usage;
};
// Defaults: 1 x 1 x 1, one level, one sample, 2-D.
struct TextureDescriptor {
  std::string_view label;
  Extent3D size;
  uint32_t mip_level_count = 1;
  uint32_t sample_count = 1;
  TextureDimension dimension = TextureDimension::D2;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureUsages usage;
};
// Defaults: clamp to edge, nearest filters, level clamp 0 to 32, no comparison, anisotropy 1.
struct SamplerDescriptor {
  std::string_view label;
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  CompareFunction compare = CompareFunction::Undefined;
  uint16_t max_anisotropy = 1;
};

struct BindGroupLayoutEntry {
  uint32_t binding = 0;
  ShaderStages visibility = ShaderStage::Vertex | ShaderStage::Fragment;
  BindingType type = BindingType::UniformBuffer;
  uint64_t min_binding_size = 0;  // buffers
  TextureSampleType sample_type = TextureSampleType::Float;
  TextureViewDimension view_dimension = TextureViewDimension::D2;
  bool multisampled = false;
};
struct BindGroupLayoutDescriptor {
  std::string_view label;
  std::span<const BindGroupLayoutEntry> entries;
};
struct PipelineLayoutDescriptor {
  std::string_view label;
  std::span<const BindGroupLayout> bind_group_layouts;
};
// Exactly one of buffer, sampler and texture_view is set.
struct BindGroupEntry {
  uint32_t binding = 0;
  Buffer buffer;
  uint64_t offset = 0;
  uint64_t size = kWholeSize;
  Sampler sampler;
  TextureView texture_view;
};
struct BindGroupDescriptor {
  std::string_view label;
  BindGroupLayout layout;
  std::span<const BindGroupEntry> entries;
};

// runtime_checks: whether the program wants its run-time checks; Vulkan has them per device
// (DeviceDescriptor::robust_buffer_access), so this records intent only.
struct ShaderModuleDescriptor {
  std::string_view label;  // empty: the source's label
  ShaderSource source;
  bool runtime_checks = true;
};

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x4;
  uint64_t offset = 0;
  uint32_t shader_location = 0;
};
struct VertexBufferLayout {
  uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::span<const VertexAttribute> attributes;
};
struct VertexState {
  ShaderModule module;
  std::string_view entry_point;
  std::span<const VertexBufferLayout> buffers;
};
// Default: source replaces destination.
struct BlendComponent {
  BlendOperation operation = BlendOperation::Add;
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
};
struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
};
struct ColorTargetState {
  TextureFormat format = TextureFormat::Undefined;
  std::optional<BlendState> blend;  // none: no blending
  ColorWriteMask write_mask = ColorWrite::All;
};
struct FragmentState {
  ShaderModule module;
  std::string_view entry_point;
  std::span<const ColorTargetState> targets;
};
struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
};
struct DepthStencilState {
  TextureFormat format = TextureFormat::Depth32Float;
  bool depth_write_enabled = false;
  CompareFunction depth_compare = CompareFunction::Always;
};
struct MultisampleState {
  uint32_t count = 1;  // 1 or 4
  uint32_t mask = 0xFFFFFFFFu;
  bool alpha_to_coverage_enabled = false;
};
// An empty layout means automatic: derived from the modules' binding tables, restricted to what
// the chosen entry points declare.
struct RenderPipelineDescriptor {
  std::string_view label;
  PipelineLayout layout;
  VertexState vertex;
  PrimitiveState primitive;
  std::optional<DepthStencilState> depth_stencil;
  MultisampleState multisample;
  std::optional<FragmentState> fragment;
};

struct QuerySetDescriptor {
  std::string_view label;
  QueryType type = QueryType::Timestamp;
  uint32_t count = 0;
};
struct CommandEncoderDescriptor {
  std::string_view label;
};
struct CommandBufferDescriptor {
  std::string_view label;
};

struct RenderPassColorAttachment {
  TextureView view;
  TextureView resolve_target;  // single-sampled target of a multisampled view
  LoadOp load_op = LoadOp::Clear;
  StoreOp store_op = StoreOp::Store;
  Color clear_value;
};
struct RenderPassDepthStencilAttachment {
  TextureView view;
  LoadOp depth_load_op = LoadOp::Clear;
  StoreOp depth_store_op = StoreOp::Store;
  float depth_clear_value = 1.0f;
  bool depth_read_only = false;
};
struct RenderPassTimestampWrites {
  QuerySet query_set;
  uint32_t beginning_of_pass_write_index = kQuerySetIndexUndefined;
  uint32_t end_of_pass_write_index = kQuerySetIndexUndefined;
};
struct RenderPassDescriptor {
  std::string_view label;
  std::span<const RenderPassColorAttachment> color_attachments;
  std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment;
  std::optional<RenderPassTimestampWrites> timestamp_writes;
};

// Bytes of a linear texel block in a buffer or in host memory. bytes_per_row 0 means tightly
// packed; rows_per_image 0 means the copy's height.
struct TexelCopyBufferLayout {
  uint64_t offset = 0;
  uint32_t bytes_per_row = 0;
  uint32_t rows_per_image = 0;
};
struct TexelCopyBufferInfo {
  Buffer buffer;
  TexelCopyBufferLayout layout;
};
struct TexelCopyTextureInfo {
  Texture texture;
  uint32_t mip_level = 0;
  Origin3D origin;  // z is the first array layer
  TextureAspect aspect = TextureAspect::All;
};

// [SECTION] Encoding

// Records one render pass into its encoder; valid until end().
class RenderPassEncoder : public Handle {
 public:
  RenderPassEncoder() = default;
  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(uint32_t index, const BindGroup& group);
  void set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset = 0, uint64_t size = kWholeSize);
  void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth);
  void set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0, uint32_t first_instance = 0);
  void end();

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

class CommandEncoder : public Handle {
 public:
  CommandEncoder() = default;
  RenderPassEncoder begin_render_pass(const RenderPassDescriptor& descriptor);
  void copy_buffer_to_buffer(const Buffer& source, uint64_t source_offset, const Buffer& destination,
                             uint64_t destination_offset, uint64_t size);
  // bytes_per_row must be a multiple of 256 (kCopyBytesPerRowAlignment); 0 (tightly packed) only
  // for a copy of one row.
  void copy_buffer_to_texture(const TexelCopyBufferInfo& source, const TexelCopyTextureInfo& destination,
                              const Extent3D& size);
  // bytes_per_row must be a multiple of 256 (kCopyBytesPerRowAlignment).
  void copy_texture_to_buffer(const TexelCopyTextureInfo& source, const TexelCopyBufferInfo& destination,
                              const Extent3D& size);
  void resolve_query_set(const QuerySet& query_set, uint32_t first_query, uint32_t query_count,
                         const Buffer& destination, uint64_t destination_offset);
  CommandBuffer finish(const CommandBufferDescriptor& descriptor = {});

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

// [SECTION] Queue, device, adapter, surface, instance

// Increases by one per submission; work done up to an index can be waited for.
using SubmissionIndex = uint64_t;

class Queue : public Handle {
 public:
  Queue() = default;
  // Runs the queue writes made since the last submission first, then the buffers, in order.
  SubmissionIndex submit(std::span<const CommandBuffer> command_buffers);
  SubmissionIndex submit(const CommandBuffer& command_buffer);
  // Staged copies: they take effect before the next submission's work and after the previous.
  void write_buffer(const Buffer& buffer, uint64_t offset, std::span<const std::byte> data);
  void write_buffer(const Buffer& buffer, uint64_t offset, const void* data, size_t size);
  // Rows may have any bytes_per_row at least a row's bytes.
  void write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                     const TexelCopyBufferLayout& layout, const Extent3D& size);
  // Runs inside a later poll / wait once everything submitted so far has finished.
  void on_submitted_work_done(std::function<void()> callback);
  // Nanoseconds per timestamp tick.
  float get_timestamp_period() const;

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

using UncapturedErrorCallback = std::function<void(ErrorType type, std::string_view message)>;
using DeviceLostCallback = std::function<void(DeviceLostReason reason, std::string_view message)>;

struct DeviceDescriptor {
  std::string_view label;
  Features required_features;
  std::optional<Limits> required_limits;  // none: the adapter's own limits
  // Bounds-checked buffer access in shaders ("shader checks on"); off for unchecked shaders.
  bool robust_buffer_access = true;
  UncapturedErrorCallback uncaptured_error_callback;
  DeviceLostCallback device_lost_callback;
};

class Device : public Handle {
 public:
  Device() = default;
  Queue get_queue() const;
  Features features() const;
  Limits limits() const;
  bool has_feature(Feature feature) const { return features().contains(feature); }

  Buffer create_buffer(const BufferDescriptor& descriptor) const;
  Buffer create_buffer_init(const BufferInitDescriptor& descriptor) const;
  Texture create_texture(const TextureDescriptor& descriptor) const;
  Sampler create_sampler(const SamplerDescriptor& descriptor = {}) const;
  BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const;
  PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const;
  BindGroup create_bind_group(const BindGroupDescriptor& descriptor) const;
  ShaderModule create_shader_module(const ShaderModuleDescriptor& descriptor) const;
  RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& descriptor) const;
  CommandEncoder create_command_encoder(const CommandEncoderDescriptor& descriptor = {}) const;
  QuerySet create_query_set(const QuerySetDescriptor& descriptor) const;

  void set_uncaptured_error_callback(UncapturedErrorCallback callback) const;
  void set_device_lost_callback(DeviceLostCallback callback) const;

  // Runs the callbacks of finished work without blocking; true when nothing is pending.
  bool poll() const;
  // Blocks until the given submission (or all work) has finished, then polls.
  void wait_for(SubmissionIndex index) const;
  void wait_idle() const;
  // Explicit destruction: the device-lost callback runs with DeviceLostReason::Destroyed.
  void destroy() const;
  bool is_lost() const;

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;  // in the platform's order
  std::vector<PresentMode> present_modes;
  std::vector<CompositeAlphaMode> alpha_modes;
  TextureUsages usages;
};
// Defaults: render attachment, Fifo, automatic alpha, at most 2 frames queued.
struct SurfaceConfiguration {
  Device device;
  TextureFormat format = TextureFormat::Undefined;
  TextureUsages usage = TextureUsage::RenderAttachment;
  uint32_t width = 1;
  uint32_t height = 1;
  PresentMode present_mode = PresentMode::Fifo;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
  uint32_t desired_maximum_frame_latency = 2;
};
struct SurfaceTexture {
  Texture texture;  // empty unless status is Success or Suboptimal
  SurfaceStatus status = SurfaceStatus::Error;
};

class Adapter;

class Surface : public Handle {
 public:
  Surface() = default;
  SurfaceCapabilities get_capabilities(const Adapter& adapter) const;
  // Misuse (format or mode not offered, zero size) is reported to the device's error callback.
  void configure(const SurfaceConfiguration& configuration);
  void unconfigure();
  // Waits for a frame's image; an image held from before is discarded first.
  SurfaceTexture get_current_texture();
  // Presents the image of the last get_current_texture (after the work that draws into it).
  void present();
  // Gives the held image back without presenting it.
  void discard_current_texture();

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::HighPerformance;
  bool force_fallback_adapter = false;
  Surface compatible_surface;  // empty: no surface
};

class Adapter : public Handle {
 public:
  Adapter() = default;
  AdapterInfo get_info() const;
  Features features() const;
  Limits limits() const;
  Result<Device> request_device(const DeviceDescriptor& descriptor) const;

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

// A window of X11 (Xlib Display* and Window) or Wayland (wl_display* and wl_surface*).
struct SurfaceSourceXlibWindow {
  void* display = nullptr;
  uint64_t window = 0;
};
struct SurfaceSourceWaylandSurface {
  void* display = nullptr;
  void* surface = nullptr;
};
using SurfaceSource = std::variant<SurfaceSourceXlibWindow, SurfaceSourceWaylandSurface>;

// Hooks only tests set; products leave them at their defaults.
struct TestingSeams {
  Features hidden_features;                    // adapters pretend not to offer these
  std::vector<PresentMode> hidden_present_modes;  // surfaces pretend not to offer these
  // Asked on every request_adapter: while it answers true, no adapter is found, as when the
  // driver is unavailable.
  std::function<bool()> adapters_unavailable;
};

// The window systems whose surfaces an instance can make. An instance that never presents needs
// none; enabling a window system's surfaces lets implicit layers connect to its display server
// (and complain on standard error when there is none).
enum class SurfaceSystems : uint8_t { All, None, Xlib, Wayland };

struct InstanceDescriptor {
  // The Khronos validation layer, on when set; every warning or error message goes here.
  std::function<void(std::string_view message)> validation_message_callback;
  SurfaceSystems surfaces = SurfaceSystems::All;
  TestingSeams testing;
};

class Instance : public Handle {
 public:
  Instance() = default;
  static Result<Instance> create(const InstanceDescriptor& descriptor = {});
  // Every usable adapter, ordered discrete, integrated, other, virtual, CPU.
  std::vector<Adapter> enumerate_adapters() const;
  Result<Adapter> request_adapter(const RequestAdapterOptions& options = {}) const;
  Result<Surface> create_surface(const SurfaceSource& source) const;

 private:
  using Handle::Handle;
  friend struct detail::Access;
};

namespace testing {
// Makes the device behave as if the driver returned VK_ERROR_DEVICE_LOST now.
void inject_device_loss(const Device& device, std::string_view message);
}  // namespace testing

}  // namespace tessarin::gpu

#pragma pop_macro("None")
#pragma pop_macro("Always")
#pragma pop_macro("Success")
