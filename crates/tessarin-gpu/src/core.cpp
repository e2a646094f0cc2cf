// Reference counting of layer objects, format tables and the names of enumerations.
#include "internal.hpp"

namespace tessarin::gpu {
namespace detail {

// A null pointer is ignored. An object with an owner passes the count to that owner, so counting a
// texture's default view counts the texture itself. The increment only adds, so relaxed ordering
// is enough here.
void retain(Object* object) noexcept {
  if (object == nullptr) return;
  if (object->owner != nullptr) object = object->owner;
  object->refs.fetch_add(1, std::memory_order_relaxed);
}

// Uses the same owner redirect as retain. fetch_sub returns the old count, so 1 means this call
// took it to zero, and only that call runs last_release. The acq_rel ordering makes writes from
// other releasing threads visible before teardown.
void release(Object* object) noexcept {
  if (object == nullptr) return;
  if (object->owner != nullptr) object = object->owner;
  if (object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) object->last_release();
}

namespace {
// Holds one table entry per TextureFormat: its Vulkan format, its bytes per texel and its
// printable name.
struct FormatRow {
  TextureFormat format;
  VkFormat vk;
  uint32_t bytes;
  std::string_view name;
};
// The Undefined row must stay first, because row() falls back to kFormats[0]. The lookups in both
// directions take the first match.
constexpr FormatRow kFormats[] = {
    {TextureFormat::Undefined, VK_FORMAT_UNDEFINED, 0, "Undefined"},
    {TextureFormat::R8Unorm, VK_FORMAT_R8_UNORM, 1, "R8Unorm"},
    {TextureFormat::Rg8Unorm, VK_FORMAT_R8G8_UNORM, 2, "Rg8Unorm"},
    {TextureFormat::Rgba8Unorm, VK_FORMAT_R8G8B8A8_UNORM, 4, "Rgba8Unorm"},
    {TextureFormat::Rgba8UnormSrgb, VK_FORMAT_R8G8B8A8_SRGB, 4, "Rgba8UnormSrgb"},
    {TextureFormat::Bgra8Unorm, VK_FORMAT_B8G8R8A8_UNORM, 4, "Bgra8Unorm"},
    {TextureFormat::Bgra8UnormSrgb, VK_FORMAT_B8G8R8A8_SRGB, 4, "Bgra8UnormSrgb"},
    {TextureFormat::Rgb10a2Unorm, VK_FORMAT_A2B10G10R10_UNORM_PACK32, 4, "Rgb10a2Unorm"},
    {TextureFormat::R16Float, VK_FORMAT_R16_SFLOAT, 2, "R16Float"},
    {TextureFormat::Rg16Float, VK_FORMAT_R16G16_SFLOAT, 4, "Rg16Float"},
    {TextureFormat::Rgba16Float, VK_FORMAT_R16G16B16A16_SFLOAT, 8, "Rgba16Float"},
    {TextureFormat::R32Float, VK_FORMAT_R32_SFLOAT, 4, "R32Float"},
    {TextureFormat::Rg32Float, VK_FORMAT_R32G32_SFLOAT, 8, "Rg32Float"},
    {TextureFormat::Rgba32Float, VK_FORMAT_R32G32B32A32_SFLOAT, 16, "Rgba32Float"},
    {TextureFormat::R32Uint, VK_FORMAT_R32_UINT, 4, "R32Uint"},
    {TextureFormat::Depth16Unorm, VK_FORMAT_D16_UNORM, 2, "Depth16Unorm"},
    {TextureFormat::Depth32Float, VK_FORMAT_D32_SFLOAT, 4, "Depth32Float"},
};
// Searches the table linearly. A format with no row yields the Undefined row, so to_vk returns
// VK_FORMAT_UNDEFINED, bytes_per_texel returns 0 and to_string returns "Undefined".
const FormatRow& row(TextureFormat format) {
  for (const FormatRow& r : kFormats)
    if (r.format == format) return r;
  return kFormats[0];
}
}  // namespace

VkFormat to_vk(TextureFormat format) { return row(format).vk; }

// Any Vulkan format outside the table maps back to Undefined.
TextureFormat from_vk(VkFormat format) {
  for (const FormatRow& r : kFormats)
    if (r.vk == format) return r.format;
  return TextureFormat::Undefined;
}

// Only the two formats that is_depth lists get the depth aspect; every other format, Undefined
// included, gets the colour aspect.
VkImageAspectFlags aspect_of(TextureFormat format) {
  return is_depth(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// Drops one reference for each entry in refs before emptying the lists, so an object that appears
// twice is released twice.
void CommandList::clear() {
  for (Object* object : refs) release(object);
  refs.clear();
  commands.clear();
  passes.clear();
}

}  // namespace detail

// A null handle reports invalid instead of dereferencing.
bool Handle::is_valid() const { return object_ != nullptr && object_->valid; }

bool is_srgb(TextureFormat format) {
  return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}
bool is_depth(TextureFormat format) {
  return format == TextureFormat::Depth16Unorm || format == TextureFormat::Depth32Float;
}
uint32_t bytes_per_texel(TextureFormat format) { return detail::row(format).bytes; }
std::string_view to_string(TextureFormat format) { return detail::row(format).name; }

// A value outside the listed enumerators falls through the switch and gets "?"; the same holds for
// the other name functions below.
std::string_view to_string(PresentMode mode) {
  switch (mode) {
    case PresentMode::Fifo: return "Fifo";
    case PresentMode::FifoRelaxed: return "FifoRelaxed";
    case PresentMode::Immediate: return "Immediate";
    case PresentMode::Mailbox: return "Mailbox";
  }
  return "?";
}
std::string_view to_string(CompositeAlphaMode mode) {
  switch (mode) {
    case CompositeAlphaMode::Auto: return "Auto";
    case CompositeAlphaMode::Opaque: return "Opaque";
    case CompositeAlphaMode::PreMultiplied: return "PreMultiplied";
    case CompositeAlphaMode::PostMultiplied: return "PostMultiplied";
    case CompositeAlphaMode::Inherit: return "Inherit";
  }
  return "?";
}
// Returns "Vulkan" for any value.
std::string_view to_string(BackendType) { return "Vulkan"; }
std::string_view to_string(AdapterType type) {
  switch (type) {
    case AdapterType::DiscreteGpu: return "DiscreteGpu";
    case AdapterType::IntegratedGpu: return "IntegratedGpu";
    case AdapterType::Other: return "Other";
    case AdapterType::VirtualGpu: return "VirtualGpu";
    case AdapterType::Cpu: return "Cpu";
  }
  return "?";
}
std::string_view to_string(SurfaceStatus status) {
  switch (status) {
    case SurfaceStatus::Success: return "Success";
    case SurfaceStatus::Suboptimal: return "Suboptimal";
    case SurfaceStatus::Timeout: return "Timeout";
    case SurfaceStatus::Outdated: return "Outdated";
    case SurfaceStatus::Lost: return "Lost";
    case SurfaceStatus::Error: return "Error";
  }
  return "?";
}

// Prints the set features in table order, for example "{TIMESTAMP_QUERY, FLOAT32_FILTERABLE}". An
// empty set prints "{}", and features missing from kNames are never printed.
std::string to_string(Features features) {
  static constexpr std::pair<Feature, std::string_view> kNames[] = {
      {Feature::TimestampQuery, "TIMESTAMP_QUERY"},
      {Feature::TextureCompressionBc, "TEXTURE_COMPRESSION_BC"},
      {Feature::Float32Filterable, "FLOAT32_FILTERABLE"},
  };
  std::string text = "{";
  for (const auto& [feature, name] : kNames) {
    if (!features.contains(feature)) continue;
    // A size above 1 means at least one name already follows the opening brace, so a separator is
    // needed.
    if (text.size() > 1) text += ", ";
    text += name;
  }
  return text + "}";
}

}  // namespace tessarin::gpu
