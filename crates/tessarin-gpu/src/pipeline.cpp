// Shader modules from SPIR-V with their binding tables, and render pipelines (with layouts
// derived from the tables when none is given).
#include <algorithm>

#include "internal.hpp"

namespace tessarin::gpu {
using namespace detail;

namespace detail {
PipelineLayoutImpl* make_pipeline_layout(DeviceImpl* d, std::vector<Ref<BindGroupLayoutImpl>> groups,
                                         std::string_view label);

namespace {
std::string quoted(std::string_view label) { return "\"" + std::string(label) + "\""; }
}  // namespace

// The destructor hands each entry's VkShaderModule to the device's defer call, tagged with its
// object type, instead of destroying it here. A module whose device reference was never set has
// nothing to hand over. Entries added before a later entry point failed are still in entries, so
// their modules are passed on as well.
ShaderModuleImpl::~ShaderModuleImpl() {
  if (!device) return;
  for (ModuleEntry& e : entries) device->defer(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<uint64_t>(e.module));
}

// This is a linear search that returns the first entry matching both name and stage. One name can
// therefore stand for a vertex entry and a fragment entry in the same module. It returns null when
// nothing matches.
const ModuleEntry* ShaderModuleImpl::find(std::string_view name, ShaderStage stage) const {
  for (const ModuleEntry& e : entries)
    if (e.name == name && e.stage == stage) return &e;
  return nullptr;
}

// The pipeline handle is passed to the device's defer call, not destroyed here; a null handle from
// a failed creation is passed on in the same way.
RenderPipelineImpl::~RenderPipelineImpl() {
  if (device) device->defer(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<uint64_t>(pipeline));
}

}  // namespace detail

// The handle is adopted before any check, so each early return gives the caller a live object
// whose valid flag is still false. Every entry point is scanned, and any descriptor binding it
// declares must appear in the source's binding table. Only after all entry points pass and get a
// VkShaderModule is valid set to true. A lost device yields an invalid module without a validation
// report.
ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& desc) const {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  auto* m = new ShaderModuleImpl;
  ShaderModule handle = Access::adopt<ShaderModule>(m);
  m->device = Ref<DeviceImpl>::share(d);
  // An empty descriptor label falls back to the source's label. That label is the one used in the
  // messages below.
  m->label = desc.label.empty() ? desc.source.label : desc.label;
  m->valid = false;
  if (d->lost) return handle;
  // This prefix is built once and shared by all messages, for example `shader module "sky"`.
  const std::string name = "shader module " + quoted(m->label);
  for (const ShaderBinding& b : desc.source.bindings) {
    ModuleBinding& copy = m->bindings.emplace_back();
    copy.name = b.name;
    copy.binding = b;
    copy.binding.fields = {};
  }
  // A second pass, run once every element is in place, sets each binding's name from its entry's
  // own name.
  for (ModuleBinding& b : m->bindings) b.binding.name = b.name;
  // A source with no entry points is reported, and the module stays invalid.
  if (desc.source.entry_points.empty()) {
    d->validation(name + " has no entry point");
    return handle;
  }
  for (const ShaderEntryPoint& entry : desc.source.entry_points) {
    // The scan reports whether the words parse as SPIR-V. It also lists the (set, binding) pairs
    // the code declares and the vertex input locations it reads.
    SpirvScan scan = scan_spirv(entry.spirv);
    const std::string where = name + ", entry point " + quoted(entry.name);
    if (!scan.ok) {
      d->validation(where + ": not valid SPIR-V");
      return handle;
    }
    // Each declared pair must match a table row on both group and binding. For example, a shader
    // using set 1 binding 3 fails unless some row has group 1 and binding 3. The first miss stops
    // creation.
    for (const auto& declared : scan.bindings) {
      const uint32_t set = declared.first, binding = declared.second;
      bool listed = std::any_of(m->bindings.begin(), m->bindings.end(), [&](const ModuleBinding& b) {
        return b.binding.group == set && b.binding.binding == binding;
      });
      if (!listed) {
        d->validation(where + " declares group " + std::to_string(set) + " binding " + std::to_string(binding) +
                      ", which its binding table lacks");
        return handle;
      }
    }
    // Declared pairs and input locations are kept per entry. Pipeline creation uses them to derive
    // layouts and to check vertex inputs.
    ModuleEntry& e = m->entries.emplace_back();
    e.name = entry.name;
    e.stage = entry.stage;
    e.declared = std::move(scan.bindings);
    e.input_locations = std::move(scan.input_locations);
    // The SPIR-V is held as 32-bit words, but Vulkan takes a size in bytes, so 300 words give a
    // codeSize of 1200.
    VkShaderModuleCreateInfo info{.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                  .codeSize = entry.spirv.size() * sizeof(uint32_t),
                                  .pCode = entry.spirv.data()};
    // If creation fails, check decides how the failure is reported. The module is returned with
    // valid still false.
    if (!d->check(vkCreateShaderModule(d->device, &info, nullptr, &e.module), "vkCreateShaderModule")) return handle;
  }
  m->valid = true;
  return handle;
}

// For an index inside the layout, the group's existing layout is returned as a shared reference.
// Otherwise the error is reported, and a fresh invalid layout is returned with the same device.
// This also covers a pipeline that has no layout.
BindGroupLayout RenderPipeline::get_bind_group_layout(uint32_t group) const {
  auto* p = impl<RenderPipelineImpl>(*this);
  if (p->layout && group < p->layout->groups.size())
    return Access::share<BindGroupLayout>(p->layout->groups[group].get());
  // Out of range: an invalid layout, reported.
  p->device->validation("render pipeline " + quoted(p->label) + " has no bind group " + std::to_string(group));
  auto* invalid = new BindGroupLayoutImpl;
  invalid->device = p->device;
  invalid->valid = false;
  return Access::adopt<BindGroupLayout>(invalid);
}

namespace {

// Returns the Vulkan format and writes the attribute's size in bytes through bytes. For example,
// Float32x3 gives 12, which the caller adds to the offset to find where the attribute ends. An
// unlisted value gives size 0 and VK_FORMAT_UNDEFINED.
VkFormat vertex_format(VertexFormat f, uint32_t& bytes) {
  switch (f) {
    case VertexFormat::Float32: bytes = 4; return VK_FORMAT_R32_SFLOAT;
    case VertexFormat::Float32x2: bytes = 8; return VK_FORMAT_R32G32_SFLOAT;
    case VertexFormat::Float32x3: bytes = 12; return VK_FORMAT_R32G32B32_SFLOAT;
    case VertexFormat::Float32x4: bytes = 16; return VK_FORMAT_R32G32B32A32_SFLOAT;
    case VertexFormat::Uint32: bytes = 4; return VK_FORMAT_R32_UINT;
    case VertexFormat::Uint32x2: bytes = 8; return VK_FORMAT_R32G32_UINT;
    case VertexFormat::Uint32x3: bytes = 12; return VK_FORMAT_R32G32B32_UINT;
    case VertexFormat::Uint32x4: bytes = 16; return VK_FORMAT_R32G32B32A32_UINT;
    case VertexFormat::Unorm8x4: bytes = 4; return VK_FORMAT_R8G8B8A8_UNORM;
  }
  bytes = 0;
  return VK_FORMAT_UNDEFINED;
}

// Values outside the switch fall through to VK_BLEND_FACTOR_ONE.
VkBlendFactor blend_factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One: return VK_BLEND_FACTOR_ONE;
    case BlendFactor::Src: return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDst: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
  }
  return VK_BLEND_FACTOR_ONE;
}

// Values outside the switch fall through to VK_BLEND_OP_ADD.
VkBlendOp blend_op(BlendOperation op) {
  switch (op) {
    case BlendOperation::Add: return VK_BLEND_OP_ADD;
    case BlendOperation::Subtract: return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min: return VK_BLEND_OP_MIN;
    case BlendOperation::Max: return VK_BLEND_OP_MAX;
  }
  return VK_BLEND_OP_ADD;
}

// Depth formats are rejected here. So are the four 32-bit uint and float colour formats listed.
// Every other format counts as blendable.
bool blendable(TextureFormat f) {
  return !is_depth(f) && f != TextureFormat::R32Uint && f != TextureFormat::R32Float && f != TextureFormat::Rg32Float &&
         f != TextureFormat::Rgba32Float;
}

}  // namespace

// Checks run in a fixed order: shader entries, layout, binding coverage, vertex buffers, colour
// targets, depth, and sample count. Only after all of them is the Vulkan pipeline created. The
// handle is adopted first, so any failure returns a pipeline whose valid flag stays false,
// reported through fail.
RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& desc) const {
  DeviceImpl* d = impl<DeviceImpl>(*this);
  auto* p = new RenderPipelineImpl;
  RenderPipeline handle = Access::adopt<RenderPipeline>(p);
  p->device = Ref<DeviceImpl>::share(d);
  p->label = desc.label;
  p->valid = false;
  if (d->lost) return handle;
  const std::string name = "render pipeline " + quoted(desc.label);
  // The lambda reports the message with the pipeline's name in front and returns the still-invalid
  // handle. Each check can therefore end with `return fail(...)`.
  auto fail = [&](const std::string& why) {
    d->validation(name + ": " + why);
    return handle;
  };

  auto* vmodule = impl<ShaderModuleImpl>(desc.vertex.module);
  if (vmodule == nullptr || !vmodule->valid) return fail("the vertex module is missing or invalid");
  const ModuleEntry* vertex = vmodule->find(desc.vertex.entry_point, ShaderStage::Vertex);
  if (vertex == nullptr) return fail("no vertex entry point " + quoted(desc.vertex.entry_point));
  const ShaderModuleImpl* fmodule = nullptr;
  const ModuleEntry* fragment = nullptr;
  // The fragment stage is optional. Without it, fmodule and fragment stay null, which later gives
  // one shader stage and no colour attachments.
  if (desc.fragment) {
    fmodule = impl<ShaderModuleImpl>(desc.fragment->module);
    if (fmodule == nullptr || !fmodule->valid) return fail("the fragment module is missing or invalid");
    fragment = fmodule->find(desc.fragment->entry_point, ShaderStage::Fragment);
    if (fragment == nullptr) return fail("no fragment entry point " + quoted(desc.fragment->entry_point));
  }

  // Layout: given, or derived from the tables of the bindings the two stages declare.
  if (desc.layout) {
    auto* layout = impl<PipelineLayoutImpl>(desc.layout);
    // A given layout must itself be valid; it is then shared, not copied.
    if (!layout->valid) return fail("its layout is invalid");
    p->layout = Ref<PipelineLayoutImpl>::share(layout);
  } else {
    // A Want points at the table row for one (group, binding) pair and gathers the stages that
    // declare it.
    struct Want {
      const ShaderBinding* binding;
      ShaderStages stages;
    };
    std::vector<Want> wants;
    // For each declared pair, the matching row is looked up in the module's table, and the last
    // match found wins. A pair already wanted only gains the new stage. If both stages declare
    // group 0 binding 1, the result is one entry visible to Vertex and Fragment, taken from the
    // vertex module's row.
    auto collect = [&](const ShaderModuleImpl* module, const ModuleEntry* entry) {
      for (const auto& declared : entry->declared) {
        const uint32_t set = declared.first, binding = declared.second;
        const ShaderBinding* b = nullptr;
        for (const ModuleBinding& mb : module->bindings)
          if (mb.binding.group == set && mb.binding.binding == binding) b = &mb.binding;
        auto it = std::find_if(wants.begin(), wants.end(), [&](const Want& w) {
          return w.binding->group == set && w.binding->binding == binding;
        });
        if (it == wants.end()) wants.push_back({b, entry->stage});
        else it->stages |= entry->stage;
      }
    };
    collect(vmodule, vertex);
    if (fragment != nullptr) collect(fmodule, fragment);
    uint32_t group_count = 0;
    // The group count is one past the highest group used. Bindings in groups 0 and 2 give a count
    // of 3, and group 1 gets an empty entry list.
    for (const Want& w : wants) group_count = std::max(group_count, w.binding->group + 1);
    if (group_count > d->limits.max_bind_groups) return fail("the shaders use more bind groups than the device allows");
    std::vector<Ref<BindGroupLayoutImpl>> groups;
    // Each group's entries are built from the rows of the wants in that group. Visibility is the
    // merged stage set.
    for (uint32_t g = 0; g < group_count; ++g) {
      std::vector<BindGroupLayoutEntry> entries;
      for (const Want& w : wants) {
        if (w.binding->group != g) continue;
        const ShaderBinding& b = *w.binding;
        entries.push_back({.binding = b.binding,
                           .visibility = w.stages,
                           .type = b.type,
                           .min_binding_size = b.size,
                           .sample_type = b.sample_type,
                           .view_dimension = b.view_dimension,
                           .multisampled = b.multisampled});
      }
      // The layout for each group comes from the device's cached_layout call. An invalid result
      // stops creation, naming the group index.
      groups.emplace_back(d->cached_layout(std::move(entries), desc.label));
      if (!groups.back()->valid) return fail("its derived bind group layout " + std::to_string(g) + " is invalid");
    }
    // The pipeline layout is built from the derived group layouts, in group order.
    p->layout = Ref<PipelineLayoutImpl>(make_pipeline_layout(d, std::move(groups), desc.label));
    if (!p->layout->valid) return fail("its derived layout is invalid");
  }
  // Every declared binding must be in the layout.
  for (const ModuleEntry* entry : {vertex, fragment}) {
    if (entry == nullptr) continue;
    for (const auto& declared : entry->declared) {
      const uint32_t set = declared.first, binding = declared.second;
      bool present = set < p->layout->groups.size() &&
                     std::any_of(p->layout->groups[set]->entries.begin(), p->layout->groups[set]->entries.end(),
                                 [&](const BindGroupLayoutEntry& e) {
                                   return e.binding == binding && e.visibility.contains(entry->stage);
                                 });
      if (!present)
        return fail("group " + std::to_string(set) + " binding " + std::to_string(binding) + " of entry point " +
                    quoted(entry->name) + " is not in the layout for its stage");
    }
  }

  // Vertex input.
  if (desc.vertex.buffers.size() > d->limits.max_vertex_buffers) return fail("too many vertex buffers");
  // Binding and attribute descriptions are collected for the Vulkan vertex input state, one
  // binding per buffer slot.
  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
  for (uint32_t slot = 0; slot < desc.vertex.buffers.size(); ++slot) {
    const VertexBufferLayout& layout = desc.vertex.buffers[slot];
    // A stride must be a multiple of 4 and within the device limit. A stride of 20 passes, while
    // 18 fails.
    if (layout.array_stride > d->limits.max_vertex_buffer_array_stride || layout.array_stride % 4 != 0)
      return fail("vertex buffer " + std::to_string(slot) + " has a stride not a multiple of 4 or too large");
    // The slot keeps its stride and step mode. It also keeps last_byte, the largest attribute end
    // in the slot. For example, Float32x3 at 0 and Float32x2 at 12 give 20.
    VertexSlot info{.stride = layout.array_stride, .step = layout.step_mode};
    for (const VertexAttribute& a : layout.attributes) {
      uint32_t bytes = 0;
      VkFormat format = vertex_format(a.format, bytes);
      // Here offset 8 with Float32x3 ends at 20, which is rejected for a stride of 16. A stride of
      // 0 skips the end check. The offset itself must still be a multiple of 4 and at most 2048.
      const uint64_t end = a.offset + bytes;
      if (a.offset % 4 != 0 || (layout.array_stride != 0 && end > layout.array_stride) || a.offset > 2048)
        return fail("attribute at location " + std::to_string(a.shader_location) + " lies outside its stride");
      // The attributes list spans all slots, so a location may appear once across all buffers, and
      // it must be below the device's attribute limit.
      if (a.shader_location >= d->limits.max_vertex_attributes ||
          std::any_of(attributes.begin(), attributes.end(),
                      [&](const VkVertexInputAttributeDescription& x) { return x.location == a.shader_location; }))
        return fail("vertex location " + std::to_string(a.shader_location) + " is repeated or too large");
      attributes.push_back({a.shader_location, slot, format, static_cast<uint32_t>(a.offset)});
      info.last_byte = std::max(info.last_byte, end);
    }
    // Slots are pushed in buffer order, so p->slots[i] describes buffer i.
    p->slots.push_back(info);
    bindings.push_back({slot, static_cast<uint32_t>(layout.array_stride),
                        layout.step_mode == VertexStepMode::Instance ? VK_VERTEX_INPUT_RATE_INSTANCE
                                                                     : VK_VERTEX_INPUT_RATE_VERTEX});
  }
  // Every location the vertex entry reads must come from some attribute in some buffer. Unused
  // attributes are allowed.
  for (uint32_t location : vertex->input_locations) {
    if (!std::any_of(attributes.begin(), attributes.end(),
                     [&](const VkVertexInputAttributeDescription& a) { return a.location == location; }))
      return fail("the vertex stage reads location " + std::to_string(location) + ", which no vertex buffer gives");
  }

  // Targets.
  std::vector<VkFormat> color_formats;
  // The blend list holds one state per colour target, in target order, matching the colour formats
  // list.
  std::vector<VkPipelineColorBlendAttachmentState> blends;
  if (desc.fragment) {
    if (desc.fragment->targets.size() > d->limits.max_color_attachments) return fail("too many colour targets");
    for (const ColorTargetState& target : desc.fragment->targets) {
      // A target's format must be set and must not be a depth format. Blending also requires a
      // blendable format.
      if (target.format == TextureFormat::Undefined || is_depth(target.format))
        return fail("colour target format " + std::string(to_string(target.format)) + " is not a colour format");
      if (target.blend && !blendable(target.format))
        return fail("colour target format " + std::string(to_string(target.format)) + " is not blendable");
      // The pipeline keeps its own format list alongside the Vulkan one.
      p->color_formats.push_back(target.format);
      color_formats.push_back(to_vk(target.format));
      // Without a blend state, blending stays disabled and only the write mask applies.
      VkPipelineColorBlendAttachmentState blend{.colorWriteMask = target.write_mask.bits};
      if (target.blend) {
        const BlendState& b = *target.blend;
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = blend_factor(b.color.src_factor);
        blend.dstColorBlendFactor = blend_factor(b.color.dst_factor);
        blend.colorBlendOp = blend_op(b.color.operation);
        blend.srcAlphaBlendFactor = blend_factor(b.alpha.src_factor);
        blend.dstAlphaBlendFactor = blend_factor(b.alpha.dst_factor);
        blend.alphaBlendOp = blend_op(b.alpha.operation);
      }
      blends.push_back(blend);
    }
  }
  // A depth-stencil state needs a depth format. The pipeline records that format and the
  // depth-write flag.
  if (desc.depth_stencil) {
    if (!is_depth(desc.depth_stencil->format)) return fail("the depth-stencil format is not a depth format");
    p->depth_format = desc.depth_stencil->format;
    p->depth_write = desc.depth_stencil->depth_write_enabled;
  }
  // Only sample counts 1 and 4 are accepted. For these counts, the cast to VkSampleCountFlagBits
  // gives the matching flag, since VK_SAMPLE_COUNT_1_BIT is 1 and VK_SAMPLE_COUNT_4_BIT is 4.
  if (desc.multisample.count != 1 && desc.multisample.count != 4) return fail("the sample count is not 1 or 4");
  p->samples = desc.multisample.count;

  // The second stage is used only when there is a fragment entry, because stageCount below is then
  // 2.
  VkPipelineShaderStageCreateInfo stages[2] = {
      {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
       .stage = VK_SHADER_STAGE_VERTEX_BIT,
       .module = vertex->module,
       .pName = "main"},
      {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
       .stage = VK_SHADER_STAGE_FRAGMENT_BIT,
       .module = fragment != nullptr ? fragment->module : VK_NULL_HANDLE,
       .pName = "main"}};
  VkPipelineVertexInputStateCreateInfo vertex_input{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
      .vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size()),
      .pVertexBindingDescriptions = bindings.data(),
      .vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size()),
      .pVertexAttributeDescriptions = attributes.data()};
  VkPipelineInputAssemblyStateCreateInfo assembly{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
      .topology = desc.primitive.topology == PrimitiveTopology::TriangleStrip ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP
                                                                              : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST};
  // Counts are set but no rectangles are given. Viewport and scissor are dynamic states, set when
  // commands are recorded.
  VkPipelineViewportStateCreateInfo viewport{.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
                                             .viewportCount = 1,
                                             .scissorCount = 1};
  VkPipelineRasterizationStateCreateInfo raster{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
      .polygonMode = VK_POLYGON_MODE_FILL,
      .cullMode = desc.primitive.cull_mode == CullMode::Front  ? VkCullModeFlags(VK_CULL_MODE_FRONT_BIT)
                  : desc.primitive.cull_mode == CullMode::Back ? VkCullModeFlags(VK_CULL_MODE_BACK_BIT)
                                                               : VkCullModeFlags(VK_CULL_MODE_NONE),
      // The viewport is flipped (y-up clip space), which keeps WebGPU's winding as is.
      .frontFace = desc.primitive.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE,
      .lineWidth = 1.0f};
  // The mask is copied into a local so that pSampleMask points at storage that outlives the create
  // call. One 32-bit word covers up to 32 samples.
  VkSampleMask mask = desc.multisample.mask;
  VkPipelineMultisampleStateCreateInfo multisample{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
      .rasterizationSamples = static_cast<VkSampleCountFlagBits>(desc.multisample.count),
      .pSampleMask = &mask,
      .alphaToCoverageEnable = desc.multisample.alpha_to_coverage_enabled ? VK_TRUE : VK_FALSE};
  // Without a depth-stencil state, this stays zeroed, so the depth test and depth writes are off.
  VkPipelineDepthStencilStateCreateInfo depth{.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  if (desc.depth_stencil) {
    // An undefined compare function is treated as Always. The Vulkan op is the enum's integer
    // value minus one.
    const CompareFunction compare = desc.depth_stencil->depth_compare == CompareFunction::Undefined
                                        ? CompareFunction::Always
                                        : desc.depth_stencil->depth_compare;
    depth.depthTestEnable = VK_TRUE;
    depth.depthWriteEnable = desc.depth_stencil->depth_write_enabled ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = static_cast<VkCompareOp>(static_cast<int>(compare) - 1);
  }
  // With no fragment stage, the list is empty and attachmentCount is 0.
  VkPipelineColorBlendStateCreateInfo blend{.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
                                            .attachmentCount = static_cast<uint32_t>(blends.size()),
                                            .pAttachments = blends.data()};
  VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
                                           .dynamicStateCount = 2,
                                           .pDynamicStates = dynamic_states};
  // Attachment formats are given through this chained struct, not a render pass object.
  VkPipelineRenderingCreateInfo rendering{.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO,
                                          .colorAttachmentCount = static_cast<uint32_t>(color_formats.size()),
                                          .pColorAttachmentFormats = color_formats.data(),
                                          .depthAttachmentFormat = to_vk(p->depth_format)};
  // The stage count is 1 without a fragment entry, so the null-module second stage is not read.
  VkGraphicsPipelineCreateInfo info{.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
                                    .pNext = &rendering,
                                    .stageCount = fragment != nullptr ? 2u : 1u,
                                    .pStages = stages,
                                    .pVertexInputState = &vertex_input,
                                    .pInputAssemblyState = &assembly,
                                    .pViewportState = &viewport,
                                    .pRasterizationState = &raster,
                                    .pMultisampleState = &multisample,
                                    .pDepthStencilState = &depth,
                                    .pColorBlendState = &blend,
                                    .pDynamicState = &dynamic,
                                    .layout = p->layout->layout};
  // If creation fails, check reports it, and the handle comes back with valid still false.
  if (!d->check(vkCreateGraphicsPipelines(d->device, VK_NULL_HANDLE, 1, &info, nullptr, &p->pipeline),
                "vkCreateGraphicsPipelines"))
    return handle;
  p->valid = true;
  return handle;
}

}  // namespace tessarin::gpu
