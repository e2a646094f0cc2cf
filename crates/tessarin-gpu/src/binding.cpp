// Bind-group layouts (shared by shape), pipeline layouts and bind groups.
#include <algorithm>

#include "internal.hpp"

namespace tessarin::gpu {
using namespace detail;

namespace detail {

namespace {
// Wraps a label in double quotes for validation messages; quote characters inside the label are
// not escaped.
std::string quoted(std::string_view label) { return "\"" + std::string(label) + "\""; }

// Several binding types share one Vulkan descriptor type: both storage kinds map to a storage
// buffer and all three sampler kinds to a plain sampler. The read-only, filtering and comparison
// distinctions are checked only in create_bind_group. Textures become sampled images, with the
// sampler bound separately.
VkDescriptorType descriptor_type(BindingType type) {
  switch (type) {
    case BindingType::UniformBuffer: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case BindingType::StorageBuffer:
    case BindingType::ReadOnlyStorageBuffer: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case BindingType::FilteringSampler:
    case BindingType::NonFilteringSampler:
    case BindingType::ComparisonSampler: return VK_DESCRIPTOR_TYPE_SAMPLER;
    case BindingType::Texture: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  }
  // Reached only for a value outside the listed enumerators; it falls back to a uniform buffer.
  return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
}

// A type that is neither a buffer nor a sampler is handled as a texture in create_bind_group.
bool is_buffer(BindingType type) {
  return type == BindingType::UniformBuffer || type == BindingType::StorageBuffer ||
         type == BindingType::ReadOnlyStorageBuffer;
}
bool is_sampler(BindingType type) {
  return type == BindingType::FilteringSampler || type == BindingType::NonFilteringSampler ||
         type == BindingType::ComparisonSampler;
}

// Compares the binding number, visibility, type, minimum size, sample type, view dimension and
// multisample flag. The label is not compared, so layouts differing only in name count as the same
// shape.
bool same_entry(const BindGroupLayoutEntry& a, const BindGroupLayoutEntry& b) {
  return a.binding == b.binding && a.visibility == b.visibility && a.type == b.type &&
         a.min_binding_size == b.min_binding_size && a.sample_type == b.sample_type &&
         a.view_dimension == b.view_dimension && a.multisampled == b.multisampled;
}

// Depth formats and R32Uint are never filterable. The three 32-bit float formats are filterable
// only when the device has Float32Filterable, and every other format is. For example, Rgba32Float
// on a device without that feature returns false.
bool filterable(TextureFormat format, const DeviceImpl& d) {
  if (is_depth(format) || format == TextureFormat::R32Uint) return false;
  if (format == TextureFormat::R32Float || format == TextureFormat::Rg32Float || format == TextureFormat::Rgba32Float)
    return d.features.contains(Feature::Float32Filterable);
  return true;
}

// Used only to build messages; any dimension other than the three listed prints as "undefined".
std::string_view dimension_name(TextureViewDimension d) {
  switch (d) {
    case TextureViewDimension::D2: return "2-D";
    case TextureViewDimension::D2Array: return "2-D array";
    case TextureViewDimension::Cube: return "cube";
    default: return "undefined";
  }
}
}  // namespace

// The comparison is positional, so it only works when both lists are sorted by binding. Cached
// entries are stored after sorting, and cached_layout sorts the candidate list before calling
// this.
bool BindGroupLayoutImpl::same_shape(const std::vector<BindGroupLayoutEntry>& other) const {
  return entries.size() == other.size() && std::equal(entries.begin(), entries.end(), other.begin(), same_entry);
}

// Removing itself from the device cache keeps later lookups from handing out a dangling pointer.
// The descriptor set layout handle is then passed to the device for deferred destruction, not
// destroyed here.
BindGroupLayoutImpl::~BindGroupLayoutImpl() {
  if (!device) return;
  auto& cache = device->layout_cache;
  cache.erase(std::remove(cache.begin(), cache.end(), this), cache.end());
  device->defer(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, reinterpret_cast<uint64_t>(layout));
}

// The pipeline layout handle is handed to the device for deferred destruction.
PipelineLayoutImpl::~PipelineLayoutImpl() {
  if (device) device->defer(VK_OBJECT_TYPE_PIPELINE_LAYOUT, reinterpret_cast<uint64_t>(layout));
}

// Only the pool is deferred, because the descriptor set was allocated from it and goes away with
// it.
BindGroupImpl::~BindGroupImpl() {
  if (device) device->defer(VK_OBJECT_TYPE_DESCRIPTOR_POOL, reinterpret_cast<uint64_t>(pool));
}

// A layout of this shape: the cached one (shared) or a new one. Returns a new reference; invalid
// (and reported) when the entries are not a valid layout.
BindGroupLayoutImpl* DeviceImpl::cached_layout(std::vector<BindGroupLayoutEntry> entries, std::string_view name) {
  // Sorting by binding makes the shape independent of declaration order, so bindings given as 2,0
  // match a cached 0,2. It also places duplicate binding numbers next to each other for the check
  // below.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const BindGroupLayoutEntry& a, const BindGroupLayoutEntry& b) { return a.binding < b.binding; });
  // The scan is linear. Only layouts that passed validation are ever cached, so a hit is returned
  // without validating again, with one more reference, and it keeps the label it was first created
  // with.
  for (BindGroupLayoutImpl* cached : layout_cache) {
    if (cached->same_shape(entries)) {
      retain(cached);
      return cached;
    }
  }
  // The layout starts out invalid. Every early return hands back this invalid object, and the
  // caller still owns its reference.
  auto* layout = new BindGroupLayoutImpl;
  layout->device = Ref<DeviceImpl>::share(this);
  layout->label = name;
  layout->valid = false;
  // When the device is lost, an invalid layout is returned without any validation message.
  if (lost) return layout;
  for (size_t i = 0; i < entries.size(); ++i) {
    const BindGroupLayoutEntry& e = entries[i];
    std::string where = "bind group layout " + quoted(name) + ": binding " + std::to_string(e.binding);
    // Because the list is sorted, duplicates are adjacent: bindings 3,3 fail at the second 3.
    if (i > 0 && entries[i - 1].binding == e.binding) {
      validation(where + " appears twice");
      return layout;
    }
    // Binding numbers must be strictly below the limit; with a limit of 1000, binding 999 is the
    // largest accepted.
    if (e.binding >= limits.max_bindings_per_bind_group) {
      validation(where + " is beyond the largest binding number");
      return layout;
    }
    // Visibility must be non-empty and contain only Vertex and Fragment bits. Any other stage bit
    // is rejected.
    if (e.visibility.without(ShaderStage::Vertex | ShaderStage::Fragment).bits != 0 || e.visibility.empty()) {
      validation(where + " has no valid visibility");
      return layout;
    }
    // A multisampled texture binding must use a 2-D view and any sample type other than the
    // filterable Float.
    if (e.type == BindingType::Texture && e.multisampled &&
        (e.view_dimension != TextureViewDimension::D2 || e.sample_type == TextureSampleType::Float)) {
      validation(where + ": a multisampled texture is 2-D and not filterable");
      return layout;
    }
  }
  // This second pass runs only after every entry has passed validation. Each binding holds exactly
  // one descriptor, with no immutable samplers.
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  bindings.reserve(entries.size());
  for (const BindGroupLayoutEntry& e : entries) {
    VkShaderStageFlags stages = 0;
    if (e.visibility.contains(ShaderStage::Vertex)) stages |= VK_SHADER_STAGE_VERTEX_BIT;
    if (e.visibility.contains(ShaderStage::Fragment)) stages |= VK_SHADER_STAGE_FRAGMENT_BIT;
    bindings.push_back({e.binding, descriptor_type(e.type), 1, stages, nullptr});
  }
  VkDescriptorSetLayoutCreateInfo info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
                                       .bindingCount = static_cast<uint32_t>(bindings.size()),
                                       .pBindings = bindings.data()};
  // If creation fails, the layout stays invalid and is never put into the cache.
  if (!check(vkCreateDescriptorSetLayout(device, &info, nullptr, &layout->layout), "vkCreateDescriptorSetLayout"))
    return layout;
  // Entries are stored, and the layout is cached, only after the Vulkan object exists. This is
  // what ensures the cache holds only valid layouts.
  layout->entries = std::move(entries);
  layout->valid = true;
  layout_cache.push_back(layout);
  return layout;
}

// Takes the group references by value. On success they are kept in the layout, so the bind group
// layouts it uses live at least as long as it does.
PipelineLayoutImpl* make_pipeline_layout(DeviceImpl* d, std::vector<Ref<BindGroupLayoutImpl>> groups,
                                         std::string_view label) {
  auto* layout = new PipelineLayoutImpl;
  layout->device = Ref<DeviceImpl>::share(d);
  layout->label = label;
  layout->valid = false;
  if (d->lost) return layout;
  // The count limit is checked before the individual groups, so an oversized list is reported even
  // when it also holds invalid layouts.
  if (groups.size() > d->limits.max_bind_groups) {
    d->validation("pipeline layout " + quoted(label) + " has more bind groups than the device allows");
    return layout;
  }
  std::vector<VkDescriptorSetLayout> sets;
  for (const auto& group : groups) {
    // One null or invalid group layout fails the whole pipeline layout. Each group's position in
    // the vector becomes its descriptor set index.
    if (!group || !group->valid) {
      d->validation("pipeline layout " + quoted(label) + " uses an invalid bind group layout");
      return layout;
    }
    sets.push_back(group->layout);
  }
  VkPipelineLayoutCreateInfo info{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                  .setLayoutCount = static_cast<uint32_t>(sets.size()),
                                  .pSetLayouts = sets.data()};
  // On failure the layout stays invalid and the group references are released when the vector goes
  // out of scope.
  if (!d->check(vkCreatePipelineLayout(d->device, &info, nullptr, &layout->layout), "vkCreatePipelineLayout"))
    return layout;
  layout->groups = std::move(groups);
  layout->valid = true;
  return layout;
}

}  // namespace detail

// The span is copied into a vector because cached_layout sorts and may keep its own list. The
// handle adopts the reference that cached_layout returns, whether that layout is newly made or
// shared.
BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& desc) const {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  return Access::adopt<BindGroupLayout>(
      d->cached_layout(std::vector<BindGroupLayoutEntry>(desc.entries.begin(), desc.entries.end()), desc.label));
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& desc) const {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  std::vector<Ref<BindGroupLayoutImpl>> groups;
  // Each layout gets an extra reference here. A handle with no implementation becomes a null Ref,
  // which make_pipeline_layout rejects.
  for (const BindGroupLayout& layout : desc.bind_group_layouts)
    groups.push_back(Ref<BindGroupLayoutImpl>::share(impl<BindGroupLayoutImpl>(layout)));
  return Access::adopt<PipelineLayout>(make_pipeline_layout(d, std::move(groups), desc.label));
}

BindGroup Device::create_bind_group(const BindGroupDescriptor& desc) const {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  // The handle adopts the group at once, so every early return still gives the caller an owned,
  // invalid group.
  auto* group = new BindGroupImpl;
  BindGroup handle = Access::adopt<BindGroup>(group);
  group->device = Ref<DeviceImpl>::share(d);
  group->label = desc.label;
  group->valid = false;
  // When the device is lost, an invalid group is returned without validation messages.
  if (d->lost) return handle;
  const std::string name = "bind group " + quoted(desc.label);
  auto* layout = impl<BindGroupLayoutImpl>(desc.layout);
  if (layout == nullptr || !layout->valid) {
    d->validation(name + " has no valid layout");
    return handle;
  }
  // The group holds a reference to its layout, keeping the layout's entries and Vulkan handle
  // alive for the writes below.
  group->layout = Ref<BindGroupLayoutImpl>::share(layout);
  // Parallel to layout->entries, this marks which layout bindings have been supplied so repeats
  // and omissions can be detected.
  std::vector<bool> seen(layout->entries.size(), false);
  for (const BindGroupEntry& entry : desc.entries) {
    auto it = std::find_if(layout->entries.begin(), layout->entries.end(),
                           [&](const BindGroupLayoutEntry& e) { return e.binding == entry.binding; });
    // Each message names the group and the binding so the reported error points at the exact
    // entry.
    const std::string where = name + ": binding " + std::to_string(entry.binding);
    if (it == layout->entries.end()) {
      d->validation(where + " is not in its layout");
      return handle;
    }
    const size_t index = static_cast<size_t>(it - layout->entries.begin());
    if (seen[index]) {
      d->validation(where + " is given twice");
      return handle;
    }
    seen[index] = true;
    const BindGroupLayoutEntry& e = *it;
    BoundResource bound;
    bound.binding = e.binding;
    bound.type = e.type;
    // Exactly one of buffer, sampler or texture view must be set. Whether it is the right kind for
    // the layout type is checked in the branch below.
    const int kinds = (entry.buffer ? 1 : 0) + (entry.sampler ? 1 : 0) + (entry.texture_view ? 1 : 0);
    if (kinds != 1) {
      d->validation(where + " must give exactly one resource");
      return handle;
    }
    if (is_buffer(e.type)) {
      auto* buffer = impl<BufferImpl>(entry.buffer);
      if (buffer == nullptr) {
        d->validation(where + " needs a buffer");
        return handle;
      }
      if (!buffer->valid || buffer->destroyed) {
        d->validation(where + ": buffer " + quoted(buffer->label) + " is invalid or destroyed");
        return handle;
      }
      const bool uniform = e.type == BindingType::UniformBuffer;
      if (!buffer->usage.contains(uniform ? BufferUsage::Uniform : BufferUsage::Storage)) {
        d->validation(where + ": buffer " + quoted(buffer->label) + " lacks " + (uniform ? "Uniform" : "Storage") +
                      " usage");
        return handle;
      }
      // With kWholeSize, the range runs from the offset to the end of the buffer: a 256-byte
      // buffer at offset 64 gives 192. An offset past the end yields 0, which the next check
      // rejects.
      const uint64_t size = entry.size == kWholeSize
                                ? (entry.offset <= buffer->size ? buffer->size - entry.offset : 0)
                                : entry.size;
      const uint32_t alignment =
          uniform ? d->limits.min_uniform_buffer_offset_alignment : d->limits.min_storage_buffer_offset_alignment;
      // The offset is tested first, so the subtraction size minus offset cannot wrap around.
      if (entry.offset > buffer->size || size > buffer->size - entry.offset || size == 0) {
        d->validation(where + ": the range is empty or beyond buffer " + quoted(buffer->label));
        return handle;
      }
      // With an alignment limit of 256, offset 512 passes and offset 64 fails.
      if (entry.offset % alignment != 0) {
        d->validation(where + ": offset " + std::to_string(entry.offset) + " is not a multiple of " +
                      std::to_string(alignment));
        return handle;
      }
      // A minimum binding size of 0 accepts any non-empty range.
      if (size < e.min_binding_size) {
        d->validation(where + ": " + std::to_string(size) + " bytes bound, the shader needs " +
                      std::to_string(e.min_binding_size));
        return handle;
      }
      // Uniform and storage bindings are each checked against their own maximum range size.
      if (size > (uniform ? d->limits.max_uniform_buffer_binding_size : d->limits.max_storage_buffer_binding_size)) {
        d->validation(where + ": the bound range is larger than the device allows");
        return handle;
      }
      bound.buffer = Ref<BufferImpl>::share(buffer);
      bound.offset = entry.offset;
      bound.size = size;
    } else if (is_sampler(e.type)) {
      auto* sampler = impl<SamplerImpl>(entry.sampler);
      if (sampler == nullptr) {
        d->validation(where + " needs a sampler");
        return handle;
      }
      if (!sampler->valid) {
        d->validation(where + ": sampler " + quoted(sampler->label) + " is invalid");
        return handle;
      }
      // A comparison layout needs a comparison sampler. A non-filtering layout needs a sampler
      // that neither compares nor filters. A filtering layout accepts any non-comparison sampler,
      // whether or not it filters.
      const bool fits = e.type == BindingType::ComparisonSampler ? sampler->comparison
                        : e.type == BindingType::NonFilteringSampler
                            ? !sampler->comparison && !sampler->filtering
                            : !sampler->comparison;
      if (!fits) {
        d->validation(where + ": sampler " + quoted(sampler->label) + " is of the wrong kind");
        return handle;
      }
      bound.sampler = Ref<SamplerImpl>::share(sampler);
    } else {
      auto* view = impl<TextureViewImpl>(entry.texture_view);
      if (view == nullptr) {
        d->validation(where + " needs a texture view");
        return handle;
      }
      // The view's texture is dereferenced without a null check, so every valid view is expected
      // to point at its texture.
      if (!view->valid || view->tex->destroyed) {
        d->validation(where + ": view " + quoted(view->label) + " is invalid or its texture destroyed");
        return handle;
      }
      const TextureImpl* t = view->tex;
      if (!t->usage.contains(TextureUsage::TextureBinding)) {
        d->validation(where + ": texture " + quoted(t->label) + " lacks TextureBinding usage");
        return handle;
      }
      if (view->dimension != e.view_dimension) {
        d->validation(where + ": the layout wants a " + std::string(dimension_name(e.view_dimension)) +
                      " view, view " + quoted(view->label) + " is " + std::string(dimension_name(view->dimension)));
        return handle;
      }
      // A texture with more than one sample counts as multisampled, and this must agree with the
      // layout's flag.
      if ((t->samples > 1) != e.multisampled) {
        d->validation(where + ": multisampling of texture " + quoted(t->label) + " differs from the layout's");
        return handle;
      }
      bool fits = false;
      // UnfilterableFloat accepts every format except R32Uint, including depth formats. Uint
      // accepts only R32Uint, and Sint matches no format.
      switch (e.sample_type) {
        case TextureSampleType::Float: fits = filterable(t->format, *d); break;
        case TextureSampleType::UnfilterableFloat: fits = t->format != TextureFormat::R32Uint; break;
        case TextureSampleType::Depth: fits = is_depth(t->format); break;
        case TextureSampleType::Uint: fits = t->format == TextureFormat::R32Uint; break;
        case TextureSampleType::Sint: fits = false; break;
      }
      if (!fits) {
        d->validation(where + ": format " + std::string(to_string(t->format)) + " of texture " + quoted(t->label) +
                      " does not fit the layout's sample type");
        return handle;
      }
      bound.view = Ref<TextureViewImpl>::share(view);
    }
    // Resources are stored in the order of desc.entries, not in binding order.
    group->resources.push_back(std::move(bound));
  }
  // Every binding in the layout must be supplied. A missing one is reported using its binding
  // number.
  for (size_t i = 0; i < seen.size(); ++i) {
    if (!seen[i]) {
      d->validation(name + ": binding " + std::to_string(layout->entries[i].binding) + " of its layout has no entry");
      return handle;
    }
  }

  // One pool per group, sized exactly.
  VkDescriptorPoolSize sizes[4];
  // The array holds at most four distinct types, because descriptor_type produces only four.
  uint32_t size_count = 0;
  for (const BoundResource& r : group->resources) {
    VkDescriptorType type = descriptor_type(r.type);
    // An existing slot for the type is reused, or a new one is appended with count 0 and then
    // incremented. For example, two uniform buffers and one sampler give {uniform buffer, 2} and
    // {sampler, 1}.
    auto* it = std::find_if(sizes, sizes + size_count, [&](const VkDescriptorPoolSize& s) { return s.type == type; });
    if (it == sizes + size_count) sizes[size_count++] = {type, 0};
    it->descriptorCount += 1;
  }
  VkDescriptorPoolCreateInfo pool{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                  .maxSets = 1,
                                  .poolSizeCount = size_count,
                                  .pPoolSizes = sizes};
  // A group with no bindings still gets a pool with one sampler slot, so the list of pool sizes is
  // never empty.
  VkDescriptorPoolSize empty{VK_DESCRIPTOR_TYPE_SAMPLER, 1};
  if (size_count == 0) {
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &empty;
  }
  // If creation fails, the group stays invalid. Its destructor still hands its pool handle to the
  // device.
  if (!d->check(vkCreateDescriptorPool(d->device, &pool, nullptr, &group->pool), "vkCreateDescriptorPool")) return handle;
  VkDescriptorSetAllocateInfo alloc{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                    .descriptorPool = group->pool,
                                    .descriptorSetCount = 1,
                                    .pSetLayouts = &layout->layout};
  if (!d->check(vkAllocateDescriptorSets(d->device, &alloc, &group->set), "vkAllocateDescriptorSets")) return handle;
  // Both arrays are sized once and indexed by resource, so the pointers stored in each write stay
  // valid until the update call. Growing them while filling would move the elements those pointers
  // refer to.
  std::vector<VkDescriptorBufferInfo> buffers(group->resources.size());
  std::vector<VkDescriptorImageInfo> images(group->resources.size());
  std::vector<VkWriteDescriptorSet> writes;
  for (size_t i = 0; i < group->resources.size(); ++i) {
    const BoundResource& r = group->resources[i];
    VkWriteDescriptorSet w{.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                           .dstSet = group->set,
                           .dstBinding = r.binding,
                           .descriptorCount = 1,
                           .descriptorType = descriptor_type(r.type)};
    if (r.buffer) {
      buffers[i] = {r.buffer->buffer, r.offset, r.size};
      w.pBufferInfo = &buffers[i];
    } else if (r.sampler) {
      // A sampler-only descriptor carries no image view, and the image layout is not used.
      images[i] = {r.sampler->sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
      w.pImageInfo = &images[i];
    } else {
      // The descriptor declares the read-only shader layout, so the image must be in that layout
      // whenever the group is used.
      images[i] = {VK_NULL_HANDLE, r.view->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      w.pImageInfo = &images[i];
    }
    writes.push_back(w);
  }
  // All descriptors are written in one call, with no descriptor copies.
  vkUpdateDescriptorSets(d->device, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
  // The group becomes valid only after its set has been allocated and written.
  group->valid = true;
  return handle;
}

}  // namespace tessarin::gpu
