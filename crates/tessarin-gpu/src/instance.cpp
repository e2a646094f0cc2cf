// Instance, adapters and device creation.
#include <algorithm>
#include <cstring>

#include "internal.hpp"

namespace tessarin::gpu {
using namespace detail;

namespace detail {
// Tears down in reverse order of creation: the debug messenger belongs to the VkInstance, so it
// has to go before vkDestroyInstance. Its destroy function comes from the debug-utils extension,
// so it is looked up through vkGetInstanceProcAddr rather than called directly. A null lookup
// skips the call.
InstanceImpl::~InstanceImpl() {
  if (messenger != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy != nullptr) destroy(instance, messenger, nullptr);
  }
  // Both handles start as VK_NULL_HANDLE, so a record whose creation failed part way only destroys
  // what was actually made.
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}
}  // namespace detail

namespace {

// Gives names for the error codes listed below. Any other result, including positive status codes,
// comes out as "VkResult " followed by its integer value.
std::string vk_text(VkResult result) {
  switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    default: return "VkResult " + std::to_string(static_cast<int>(result));
  }
}

// Severity and type are ignored because the messenger already filters them. `user` is the
// InstanceImpl given as pUserData in Instance::create. Returning VK_FALSE tells the layer not to
// abort the Vulkan call that produced the message.
VKAPI_ATTR VkBool32 VKAPI_CALL on_validation(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
                                             const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  auto* instance = static_cast<InstanceImpl*>(user);
  // Drops the message if no callback is set, or if the layer passes no data or no text.
  if (instance->validation_callback && data != nullptr && data->pMessage != nullptr)
    instance->validation_callback(data->pMessage);
  return VK_FALSE;
}

// A linear scan with an exact strcmp on each extension name, so a prefix of a name does not match.
bool has_extension(const std::vector<VkExtensionProperties>& list, const char* name) {
  return std::any_of(list.begin(), list.end(),
                     [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// Physical device types not listed here, and any future ones, become AdapterType::Other.
AdapterType adapter_type(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return AdapterType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return AdapterType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return AdapterType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return AdapterType::Cpu;
    default: return AdapterType::Other;
  }
}

// Only the low four bits of `v` are used, so callers can pass a shifted value without masking it
// first.
char hex_digit(uint32_t v) { return "0123456789abcdef"[v & 15]; }

// An adapter record for one physical device, or null when it cannot serve us (no Vulkan 1.3,
// no graphics queue, no dynamic rendering or synchronization2).
AdapterImpl* make_adapter(InstanceImpl* instance, VkPhysicalDevice physical) {
  // The driver properties are chained through pNext, so one vkGetPhysicalDeviceProperties2 call
  // fills both the core and the driver structures.
  VkPhysicalDeviceDriverProperties driver{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
  VkPhysicalDeviceProperties2 props{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, .pNext = &driver};
  vkGetPhysicalDeviceProperties2(physical, &props);
  const VkPhysicalDeviceProperties& p = props.properties;
  // This compares the device's packed API version, so any 1.3 patch level or later passes.
  if (p.apiVersion < VK_API_VERSION_1_3) return nullptr;
  VkPhysicalDeviceVulkan13Features f13{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  VkPhysicalDeviceVulkan12Features f12{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, .pNext = &f13};
  VkPhysicalDeviceFeatures2 features{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, .pNext = &f12};
  vkGetPhysicalDeviceFeatures2(physical, &features);
  // Besides the two features named above, this also requires timeline semaphores and host query
  // reset. All four are enabled unconditionally in request_device, so a device without any one of
  // them is rejected here.
  if (!f13.dynamicRendering || !f13.synchronization2 || !f12.timelineSemaphore || !f12.hostQueryReset) return nullptr;

  // Uses the usual two-call pattern: the first call gets the count, the second fills a vector of
  // that size.
  uint32_t family_count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, nullptr);
  std::vector<VkQueueFamilyProperties> families(family_count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, families.data());
  int32_t family = -1;
  // Takes the first family with graphics support. That one family is used for the device's single
  // queue, its command pool and the timestamp check below.
  for (uint32_t i = 0; i < family_count; ++i) {
    if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
      family = static_cast<int32_t>(i);
      break;
    }
  }
  if (family < 0) return nullptr;

  auto* adapter = new AdapterImpl;
  // The adapter holds a counted reference to its instance, so the VkInstance outlives every
  // adapter and every device built from one.
  adapter->instance = Ref<InstanceImpl>::share(instance);
  adapter->physical = physical;
  adapter->queue_family = static_cast<uint32_t>(family);
  AdapterInfo& info = adapter->info;
  info.name = p.deviceName;
  info.vendor_id = p.vendorID;
  info.device_id = p.deviceID;
  info.vendor = "0x";
  // Shifts by 12, 8, 4 and 0, so exactly four hex digits are written and any bits above 16 are
  // dropped. For example, vendorID 0x1234 gives "0x1234" and vendorID 0x12 gives "0x0012".
  for (int shift = 12; shift >= 0; shift -= 4) info.vendor += hex_digit(p.vendorID >> shift);
  info.driver = driver.driverName;
  info.driver_info = driver.driverInfo;
  info.backend = BackendType::Vulkan;
  info.adapter_type = adapter_type(p.deviceType);

  Features offered;
  // Timestamps need both the device-wide limit and at least one valid timestamp bit on the chosen
  // queue family.
  if (p.limits.timestampComputeAndGraphics && families[family].timestampValidBits > 0)
    offered |= Feature::TimestampQuery;
  if (features.features.textureCompressionBC) offered |= Feature::TextureCompressionBc;
  VkFormatProperties fp{};
  // Float32Filterable is offered only when RGBA32 float images with optimal tiling support linear
  // filtering.
  vkGetPhysicalDeviceFormatProperties(physical, VK_FORMAT_R32G32B32A32_SFLOAT, &fp);
  if ((fp.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0)
    offered |= Feature::Float32Filterable;
  // Testing seams can hide features the device really has. Because hidden features leave
  // adapter->features, request_device then refuses them as missing.
  adapter->features = offered.without(instance->seams.hidden_features);
  adapter->timestamp_period = p.limits.timestampPeriod;

  const VkPhysicalDeviceLimits& l = p.limits;
  Limits& limits = adapter->limits;
  limits.max_texture_dimension_2d = l.maxImageDimension2D;
  limits.max_texture_array_layers = l.maxImageArrayLayers;
  // Capped at 8 to match the eight bind-group slots that CommandEncoderImpl tracks.
  limits.max_bind_groups = std::min<uint32_t>(l.maxBoundDescriptorSets, 8);
  // A fixed value, not read from the device.
  limits.max_bindings_per_bind_group = 1000;
  limits.max_sampled_textures_per_shader_stage = l.maxPerStageDescriptorSampledImages;
  limits.max_samplers_per_shader_stage = l.maxPerStageDescriptorSamplers;
  limits.max_storage_buffers_per_shader_stage = l.maxPerStageDescriptorStorageBuffers;
  limits.max_uniform_buffers_per_shader_stage = l.maxPerStageDescriptorUniformBuffers;
  limits.max_uniform_buffer_binding_size = l.maxUniformBufferRange;
  limits.max_storage_buffer_binding_size = l.maxStorageBufferRange;
  // Raised to at least 16, so a device reporting 4 is published as 16, while one reporting 256
  // stays at 256.
  limits.min_uniform_buffer_offset_alignment =
      static_cast<uint32_t>(std::max<VkDeviceSize>(l.minUniformBufferOffsetAlignment, 16));
  limits.min_storage_buffer_offset_alignment =
      static_cast<uint32_t>(std::max<VkDeviceSize>(l.minStorageBufferOffsetAlignment, 16));
  // Capped at 16 to match CommandEncoderImpl's vertex_buffers and vertex_sizes arrays.
  limits.max_vertex_buffers = std::min<uint32_t>(l.maxVertexInputBindings, 16);
  // A separate properties query, made only to read maxBufferSize from the maintenance-4
  // properties, which are core in Vulkan 1.3.
  VkPhysicalDeviceMaintenance4Properties m4{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES};
  VkPhysicalDeviceProperties2 props4{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, .pNext = &m4};
  vkGetPhysicalDeviceProperties2(physical, &props4);
  limits.max_buffer_size = m4.maxBufferSize;
  limits.max_vertex_attributes = l.maxVertexInputAttributes;
  limits.max_vertex_buffer_array_stride = l.maxVertexInputBindingStride;
  // Capped at 8 to match PassInfo's eight color attachments.
  limits.max_color_attachments = std::min<uint32_t>(l.maxColorAttachments, 8);
  return adapter;
}

// The rank is just the enumerator's integer value, so adapter order follows how AdapterType's
// values are declared, with lower values first.
int preference(AdapterType type) { return static_cast<int>(type); }

}  // namespace

namespace detail {
// Makes the file-local vk_text available to other files through the detail namespace.
std::string vk_result_text(VkResult result) { return vk_text(result); }
}  // namespace detail

Result<Instance> Instance::create(const InstanceDescriptor& descriptor) {
  uint32_t count = 0;
  // Only the count query is checked. The second call below reuses that count to size the vector.
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS)
    return Failure{"the Vulkan loader lists no instance extensions"};
  std::vector<VkExtensionProperties> available(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());

  // Owned by this Ref until the end. Any early return drops the Ref, and the destructor releases
  // whatever Vulkan handles exist by then.
  Ref<InstanceImpl> instance(new InstanceImpl);
  instance->validation_callback = descriptor.validation_message_callback;
  instance->seams = descriptor.testing;
  std::vector<const char*> extensions;
  const SurfaceSystems surfaces = descriptor.surfaces;
  const bool want_xlib = surfaces == SurfaceSystems::All || surfaces == SurfaceSystems::Xlib;
  const bool want_wayland = surfaces == SurfaceSystems::All || surfaces == SurfaceSystems::Wayland;
  // VK_KHR_surface is enabled only when some window system is wanted and the loader offers it.
  // Each platform extension is then added on its own. The has_xlib and has_wayland flags later
  // decide whether request_device enables swapchains.
  if ((want_xlib || want_wayland) && has_extension(available, VK_KHR_SURFACE_EXTENSION_NAME)) {
    extensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
    if (want_xlib && has_extension(available, "VK_KHR_xlib_surface")) {
      extensions.push_back("VK_KHR_xlib_surface");
      instance->has_xlib = true;
    }
    if (want_wayland && has_extension(available, "VK_KHR_wayland_surface")) {
      extensions.push_back("VK_KHR_wayland_surface");
      instance->has_wayland = true;
    }
  }
  // Validation is on exactly when a message callback was given. It needs debug utils, and it also
  // enables the validation layer. If the layer is not installed, vkCreateInstance fails and that
  // failure is reported below.
  const bool validate = static_cast<bool>(descriptor.validation_message_callback);
  std::vector<const char*> layers;
  if (validate) {
    if (!has_extension(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME))
      return Failure{"the validation layer needs VK_EXT_debug_utils"};
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    layers.push_back("VK_LAYER_KHRONOS_validation");
  }
  VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                        .pApplicationName = "tessarin",
                        .pEngineName = "tessarin-gpu",
                        .apiVersion = VK_API_VERSION_1_3};
  // This struct does two jobs. Chained into the instance create info, it catches messages during
  // instance creation and destruction. Passed to vkCreateDebugUtilsMessengerEXT after creation, it
  // makes the lasting messenger. Its pUserData is the raw InstanceImpl that on_validation casts
  // back.
  VkDebugUtilsMessengerCreateInfoEXT messenger_info{
      .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
      .messageSeverity =
          VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
      .messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT,
      .pfnUserCallback = on_validation,
      .pUserData = instance.get()};
  VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
                            .pNext = validate ? &messenger_info : nullptr,
                            .pApplicationInfo = &app,
                            .enabledLayerCount = static_cast<uint32_t>(layers.size()),
                            .ppEnabledLayerNames = layers.data(),
                            .enabledExtensionCount = static_cast<uint32_t>(extensions.size()),
                            .ppEnabledExtensionNames = extensions.data()};
  VkResult result = vkCreateInstance(&info, nullptr, &instance->instance);
  // The extensions and layers requested were all found in the loader's list or required by
  // validation, so a failure here comes from the driver or a missing layer.
  if (result != VK_SUCCESS) return Failure{"vkCreateInstance failed: " + vk_text(result)};
  if (validate) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance->instance, "vkCreateDebugUtilsMessengerEXT"));
    // A failure here drops the Ref, and the destructor then destroys the VkInstance that was just
    // created.
    if (create == nullptr || create(instance->instance, &messenger_info, nullptr, &instance->messenger) != VK_SUCCESS)
      return Failure{"the validation messenger could not be created"};
  }
  // The Ref releases its own count when the function returns. This extra count is the one the
  // public handle adopts.
  retain(instance.get());
  return Access::adopt<Instance>(instance.get());
}

// Returns an empty list for a null handle or a failed count query. Devices that make_adapter
// rejects are left out. The stable sort keeps the driver's order among adapters of the same type.
std::vector<Adapter> Instance::enumerate_adapters() const {
  std::vector<Adapter> adapters;
  auto* instance = impl<InstanceImpl>(*this);
  if (instance == nullptr) return adapters;
  uint32_t count = 0;
  if (vkEnumeratePhysicalDevices(instance->instance, &count, nullptr) != VK_SUCCESS) return adapters;
  std::vector<VkPhysicalDevice> physicals(count);
  vkEnumeratePhysicalDevices(instance->instance, &count, physicals.data());
  std::vector<AdapterImpl*> made;
  for (VkPhysicalDevice physical : physicals)
    if (AdapterImpl* adapter = make_adapter(instance, physical)) made.push_back(adapter);
  std::stable_sort(made.begin(), made.end(), [](const AdapterImpl* a, const AdapterImpl* b) {
    return preference(a->info.adapter_type) < preference(b->info.adapter_type);
  });
  // Each AdapterImpl starts with a count of one from make_adapter, and that count passes straight
  // to its handle.
  for (AdapterImpl* adapter : made) adapters.push_back(Access::adopt<Adapter>(adapter));
  return adapters;
}

namespace detail {
bool surface_supported(const AdapterImpl& adapter, const Surface& surface);
}

Result<Adapter> Instance::request_adapter(const RequestAdapterOptions& options) const {
  const auto* instance = impl<InstanceImpl>(*this);
  // A testing seam can force this failure before any device is enumerated.
  if (instance != nullptr && instance->seams.adapters_unavailable && instance->seams.adapters_unavailable()) {
    return Failure{"the driver is unavailable"};
  }
  std::vector<Adapter> adapters = enumerate_adapters();
  if (adapters.empty()) return Failure{"no Vulkan 1.3 device with dynamic rendering and synchronization2"};
  for (Adapter& adapter : adapters) {
    auto* a = impl<AdapterImpl>(adapter);
    // A fallback request accepts only CPU adapters. Without a fallback or surface option, the
    // first adapter in preference order is returned.
    if (options.force_fallback_adapter && a->info.adapter_type != AdapterType::Cpu) continue;
    if (options.compatible_surface && !surface_supported(*a, options.compatible_surface)) continue;
    return std::move(adapter);
  }
  // Reached only when some option filtered out every adapter, so the message names the surface if
  // one was given and the fallback option otherwise.
  return Failure{options.compatible_surface ? "no adapter can present to the window's surface"
                                            : "no fallback adapter"};
}

AdapterInfo Adapter::get_info() const { return impl<AdapterImpl>(*this)->info; }
Features Adapter::features() const { return impl<AdapterImpl>(*this)->features; }
Limits Adapter::limits() const { return impl<AdapterImpl>(*this)->limits; }

Result<Device> Adapter::request_device(const DeviceDescriptor& descriptor) const {
  auto* adapter = impl<AdapterImpl>(*this);
  if (adapter == nullptr) return Failure{"no adapter"};
  // Lists every required feature the adapter does not offer. An empty request always passes.
  Features missing = descriptor.required_features.without(adapter->features);
  if (!missing.empty()) return Failure{"the adapter lacks the features " + to_string(missing)};
  Limits limits = adapter->limits;
  if (descriptor.required_limits) {
    const Limits& r = *descriptor.required_limits;
    const Limits& a = adapter->limits;
    // Each maximum in the request must not exceed the adapter's. Alignments work the other way,
    // since a smaller alignment is stricter. For example, with an adapter alignment of 256, a
    // request for 64 fails and a request for 512 passes.
    if (r.max_texture_dimension_2d > a.max_texture_dimension_2d || r.max_texture_array_layers > a.max_texture_array_layers ||
        r.max_bind_groups > a.max_bind_groups || r.max_uniform_buffer_binding_size > a.max_uniform_buffer_binding_size ||
        r.max_storage_buffer_binding_size > a.max_storage_buffer_binding_size || r.max_buffer_size > a.max_buffer_size ||
        r.max_vertex_buffers > a.max_vertex_buffers || r.max_vertex_attributes > a.max_vertex_attributes ||
        r.max_color_attachments > a.max_color_attachments ||
        r.min_uniform_buffer_offset_alignment < a.min_uniform_buffer_offset_alignment ||
        r.min_storage_buffer_offset_alignment < a.min_storage_buffer_offset_alignment)
      return Failure{"the requested limits exceed the adapter's"};
    // On success the whole requested Limits struct becomes the device's limits, replacing the
    // adapter's values.
    limits = r;
  }

  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(adapter->physical, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> available(count);
  vkEnumerateDeviceExtensionProperties(adapter->physical, nullptr, &count, available.data());
  std::vector<const char*> extensions;
  // Swapchains need the instance's surface extension: an instance without surfaces gets none.
  const bool surfaces = adapter->instance->has_xlib || adapter->instance->has_wayland;
  if (surfaces && has_extension(available, VK_KHR_SWAPCHAIN_EXTENSION_NAME))
    extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);

  // Core features are queried so that optional ones are enabled only where the device supports
  // them.
  VkPhysicalDeviceFeatures supported{};
  vkGetPhysicalDeviceFeatures(adapter->physical, &supported);
  // make_adapter already required these four features, so enabling them without a check cannot ask
  // for something unsupported.
  VkPhysicalDeviceVulkan13Features f13{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES,
                                       .synchronization2 = VK_TRUE,
                                       .dynamicRendering = VK_TRUE};
  VkPhysicalDeviceVulkan12Features f12{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES,
                                       .pNext = &f13,
                                       .hostQueryReset = VK_TRUE,
                                       .timelineSemaphore = VK_TRUE};
  VkPhysicalDeviceFeatures2 features{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, .pNext = &f12};
  // Robust buffer access is enabled only when it is both requested and supported.
  features.features.robustBufferAccess = descriptor.robust_buffer_access ? supported.robustBufferAccess : VK_FALSE;
  // BC compression is enabled only on request. The missing-features check above has already
  // confirmed the adapter supports it.
  features.features.textureCompressionBC =
      descriptor.required_features.contains(Feature::TextureCompressionBc) ? VK_TRUE : VK_FALSE;
  // Anisotropy is enabled whenever the device supports it, whatever the descriptor says.
  features.features.samplerAnisotropy = supported.samplerAnisotropy;
  // The priority must stay alive until vkCreateDevice returns, because queue_info points at it.
  // One queue is created.
  float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                     .queueFamilyIndex = adapter->queue_family,
                                     .queueCount = 1,
                                     .pQueuePriorities = &priority};
  VkDeviceCreateInfo info{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                          .pNext = &features,
                          .queueCreateInfoCount = 1,
                          .pQueueCreateInfos = &queue_info,
                          .enabledExtensionCount = static_cast<uint32_t>(extensions.size()),
                          .ppEnabledExtensionNames = extensions.data()};
  // From here on, each early return drops this Ref and releases the partly built DeviceImpl along
  // with its adapter reference.
  Ref<DeviceImpl> device(new DeviceImpl);
  device->adapter = Ref<AdapterImpl>::share(adapter);
  device->label = descriptor.label;
  device->features = descriptor.required_features;
  device->limits = limits;
  device->on_error = descriptor.uncaptured_error_callback;
  device->on_lost = descriptor.device_lost_callback;
  // Records what was actually enabled, which may be false even when robust access was requested.
  device->robust = features.features.robustBufferAccess == VK_TRUE;
  device->anisotropy = supported.samplerAnisotropy == VK_TRUE;
  VkResult result = vkCreateDevice(adapter->physical, &info, nullptr, &device->device);
  if (result != VK_SUCCESS) return Failure{"vkCreateDevice failed: " + vk_text(result)};
  // Queue 0 of the chosen family, since only one queue was created.
  vkGetDeviceQueue(device->device, adapter->queue_family, 0, &device->queue);
  vkGetPhysicalDeviceMemoryProperties(adapter->physical, &device->memory);
  // The timeline starts at zero, the same value as last_submitted and completed, so no serial
  // counts as finished before the first submission.
  VkSemaphoreTypeCreateInfo timeline_type{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO,
                                          .semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE};
  VkSemaphoreCreateInfo semaphore{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, .pNext = &timeline_type};
  result = vkCreateSemaphore(device->device, &semaphore, nullptr, &device->timeline);
  if (result != VK_SUCCESS) return Failure{"vkCreateSemaphore failed: " + vk_text(result)};
  // The reset flag lets single command buffers be reset and reused through the device's free and
  // reset lists, rather than resetting the whole pool.
  VkCommandPoolCreateInfo pool{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                               .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                               .queueFamilyIndex = adapter->queue_family};
  result = vkCreateCommandPool(device->device, &pool, nullptr, &device->command_pool);
  if (result != VK_SUCCESS) return Failure{"vkCreateCommandPool failed: " + vk_text(result)};
  // Runs last because it needs the VkDevice and the memory properties read above.
  device->prepare_staging();
  // Uses the same hand-off as Instance::create: the extra count goes to the public handle when the
  // Ref releases its own.
  retain(device.get());
  return Access::adopt<Device>(device.get());
}

}  // namespace tessarin::gpu
