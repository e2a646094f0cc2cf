// Window surfaces (X11 or Wayland handles) and their swapchains.
#include <algorithm>

#include "internal.hpp"

#include <vulkan/vulkan_wayland.h>

namespace tessarin::gpu {
using namespace detail;

namespace detail {

// Defined in xlib_surface.cpp, so this file needs only the declaration and none of the Xlib
// headers; it returns the Vulkan result as it is.
VkResult create_xlib_surface(VkInstance instance, void* display, uint64_t window, VkSurfaceKHR* surface);

namespace {

// Any present mode other than these four gives nullopt, and get_capabilities leaves such modes out
// of the offered list.
std::optional<PresentMode> from_vk(VkPresentModeKHR mode) {
  switch (mode) {
    case VK_PRESENT_MODE_FIFO_KHR: return PresentMode::Fifo;
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return PresentMode::FifoRelaxed;
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return PresentMode::Immediate;
    case VK_PRESENT_MODE_MAILBOX_KHR: return PresentMode::Mailbox;
    default: return std::nullopt;
  }
}
// The trailing return is reached only for a value outside the enum's four members, which then
// falls back to FIFO.
VkPresentModeKHR to_vk(PresentMode mode) {
  switch (mode) {
    case PresentMode::Fifo: return VK_PRESENT_MODE_FIFO_KHR;
    case PresentMode::FifoRelaxed: return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    case PresentMode::Immediate: return VK_PRESENT_MODE_IMMEDIATE_KHR;
    case PresentMode::Mailbox: return VK_PRESENT_MODE_MAILBOX_KHR;
  }
  return VK_PRESENT_MODE_FIFO_KHR;
}
// Opaque, and any other value such as Auto, maps to the opaque bit; configure resolves Auto to a
// concrete mode before it calls this.
VkCompositeAlphaFlagBitsKHR to_vk(CompositeAlphaMode mode) {
  switch (mode) {
    case CompositeAlphaMode::PreMultiplied: return VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR;
    case CompositeAlphaMode::PostMultiplied: return VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR;
    case CompositeAlphaMode::Inherit: return VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    default: return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  }
}

// Consumes a pending acquire semaphore without drawing (a submission that only waits on it).
void wait_only(SurfaceImpl* s) {
  DeviceImpl* d = s->device.get();
  // Nothing to consume when no acquire is pending, or when the surface has never been bound to a
  // device.
  if (s->acquire_wait == VK_NULL_HANDLE || d == nullptr) return;
  // On a lost device nothing is submitted, but acquire_wait is still cleared below, so the same
  // semaphore is never consumed twice.
  if (!d->lost) {
    // The empty submission takes the next timeline value: with last_submitted at 41 it signals 42.
    const uint64_t serial = d->last_submitted + 1;
    VkSemaphoreSubmitInfo wait{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO,
                               .semaphore = s->acquire_wait,
                               .stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT};
    // Signalling the device timeline gives a value that shows when the acquire semaphore has
    // actually been waited on.
    VkSemaphoreSubmitInfo signal{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO,
                                 .semaphore = d->timeline,
                                 .value = serial,
                                 .stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT};
    VkSubmitInfo2 info{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2,
                       .waitSemaphoreInfoCount = 1,
                       .pWaitSemaphoreInfos = &wait,
                       .signalSemaphoreInfoCount = 1,
                       .pSignalSemaphoreInfos = &signal};
    // last_submitted and the slot's serial advance only when the submit succeeds; on failure the
    // slot keeps its earlier serial.
    if (d->check(vkQueueSubmit2(d->queue, 1, &info, VK_NULL_HANDLE), "vkQueueSubmit2")) {
      d->last_submitted = serial;
      // get_current_texture calls wait_serial on this slot's serial before passing the same
      // semaphore to vkAcquireNextImageKHR again.
      s->acquire_serials[s->acquire_index] = serial;
    }
  }
  s->acquire_wait = VK_NULL_HANDLE;
}

}  // namespace

// Frees the swapchain, its images and its semaphores but keeps the surface and the device binding;
// the destructor, unconfigure and a device change in configure all use it.
void SurfaceImpl::release_swapchain() {
  DeviceImpl* d = device.get();
  if (d == nullptr) return;
  // A pending acquire is consumed by a submission before the wait-idle below, so that wait also
  // covers it.
  wait_only(this);
  acquired = -1;
  // Textures handed out by get_current_texture can outlive this vector, so each one is flagged
  // destroyed before the references here are dropped.
  for (auto& image : images) image->destroyed = true;
  images.clear();
  // The presentation engine may still hold the old images: wait for the GPU before freeing
  // semaphores it signals or waits on.
  if (!d->lost) vkQueueWaitIdle(d->queue);
  for (VkSemaphore s : present_semaphores) vkDestroySemaphore(d->device, s, nullptr);
  for (VkSemaphore s : acquire_semaphores) vkDestroySemaphore(d->device, s, nullptr);
  present_semaphores.clear();
  acquire_semaphores.clear();
  // The serials are cleared together with the acquire semaphores, keeping both at the same length.
  acquire_serials.clear();
  if (swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(d->device, swapchain, nullptr);
  swapchain = VK_NULL_HANDLE;
}

// The swapchain goes before the VkSurfaceKHR it was made from; the surface is destroyed through
// the instance reference taken in create_surface.
SurfaceImpl::~SurfaceImpl() {
  release_swapchain();
  device = Ref<DeviceImpl>();
  if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance->instance, surface, nullptr);
}

// Asks whether the adapter's chosen queue family can present to this surface; a failing query
// counts as unsupported.
bool surface_supported(const AdapterImpl& adapter, const Surface& surface) {
  auto* s = impl<SurfaceImpl>(surface);
  VkBool32 supported = VK_FALSE;
  return vkGetPhysicalDeviceSurfaceSupportKHR(adapter.physical, adapter.queue_family, s->surface, &supported) ==
             VK_SUCCESS &&
         supported == VK_TRUE;
}

}  // namespace detail

// The variant's alternative picks the path; any other alternative leaves result at
// VK_ERROR_EXTENSION_NOT_PRESENT and fails with that text below.
Result<Surface> Instance::create_surface(const SurfaceSource& source) const {
  auto* instance = impl<InstanceImpl>(*this);
  Ref<SurfaceImpl> surface(new SurfaceImpl);
  // The instance is referenced so that it is still alive when the destructor destroys the surface
  // through it.
  surface->instance = Ref<InstanceImpl>::share(instance);
  VkResult result = VK_ERROR_EXTENSION_NOT_PRESENT;
  if (const auto* x = std::get_if<SurfaceSourceXlibWindow>(&source)) {
    if (!instance->has_xlib) return Failure{"this Vulkan has no X11 (Xlib) surfaces"};
    // A window id of 0 is rejected along with a null display.
    if (x->display == nullptr || x->window == 0) return Failure{"no X11 display or window to make a surface for"};
    result = create_xlib_surface(instance->instance, x->display, x->window, &surface->surface);
  } else if (const auto* w = std::get_if<SurfaceSourceWaylandSurface>(&source)) {
    if (!instance->has_wayland) return Failure{"this Vulkan has no Wayland surfaces"};
    if (w->display == nullptr || w->surface == nullptr) return Failure{"no Wayland display or surface"};
    VkWaylandSurfaceCreateInfoKHR info{.sType = VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR,
                                       .display = static_cast<wl_display*>(w->display),
                                       .surface = static_cast<wl_surface*>(w->surface)};
    result = vkCreateWaylandSurfaceKHR(instance->instance, &info, nullptr, &surface->surface);
  }
  if (result != VK_SUCCESS) return Failure{"the window's surface could not be created: " + vk_result_text(result)};
  retain(surface.get());
  return Access::adopt<Surface>(surface.get());
}

SurfaceCapabilities Surface::get_capabilities(const Adapter& adapter) const {
  auto* s = impl<SurfaceImpl>(*this);
  auto* a = impl<AdapterImpl>(adapter);
  SurfaceCapabilities caps;
  // A null handle, or an adapter that cannot present here, gives empty lists, so configure then
  // rejects every format.
  if (s == nullptr || a == nullptr || !surface_supported(*a, *this)) return caps;
  // Vulkan's two-call pattern: the first call fills in the count, the second fills the vector.
  uint32_t count = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(a->physical, s->surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  vkGetPhysicalDeviceSurfaceFormatsKHR(a->physical, s->surface, &count, formats.data());
  for (const VkSurfaceFormatKHR& f : formats) {
    TextureFormat format = detail::from_vk(f.format);
    // Only entries in the sRGB nonlinear colour space with a known format are kept, and the find
    // keeps each TextureFormat once however many entries map to it.
    if (format == TextureFormat::Undefined || f.colorSpace != VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) continue;
    if (std::find(caps.formats.begin(), caps.formats.end(), format) == caps.formats.end()) caps.formats.push_back(format);
  }
  count = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(a->physical, s->surface, &count, nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  vkGetPhysicalDeviceSurfacePresentModesKHR(a->physical, s->surface, &count, modes.data());
  // Modes listed in the instance's testing seams are dropped, as though the surface did not offer
  // them.
  const auto& hidden = s->instance->seams.hidden_present_modes;
  for (VkPresentModeKHR m : modes) {
    std::optional<PresentMode> mode = from_vk(m);
    if (mode && std::find(hidden.begin(), hidden.end(), *mode) == hidden.end()) caps.present_modes.push_back(*mode);
  }
  VkSurfaceCapabilitiesKHR vk{};
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(a->physical, s->surface, &vk);
  // The order of this table sets the order of alpha_modes, so Opaque comes first whenever it is
  // offered.
  const std::pair<VkCompositeAlphaFlagBitsKHR, CompositeAlphaMode> alphas[] = {
      {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, CompositeAlphaMode::Opaque},
      {VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, CompositeAlphaMode::PreMultiplied},
      {VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, CompositeAlphaMode::PostMultiplied},
      {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, CompositeAlphaMode::Inherit}};
  for (const auto& [bit, mode] : alphas)
    if ((vk.supportedCompositeAlpha & bit) != 0) caps.alpha_modes.push_back(mode);
  // RenderAttachment is always reported; CopySrc only when the surface allows transfer-source
  // images.
  caps.usages = TextureUsage::RenderAttachment;
  if ((vk.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0) caps.usages |= TextureUsage::CopySrc;
  return caps;
}

void Surface::configure(const SurfaceConfiguration& config) {
  auto* s = impl<SurfaceImpl>(*this);
  auto* d = impl<DeviceImpl>(config.device);
  // A null handle or a lost device returns silently; every later check reports through the
  // device's validation callback and leaves the current swapchain as it is.
  if (s == nullptr || d == nullptr || d->lost) return;
  auto fail = [&](const std::string& why) { d->validation("surface configuration: " + why); };
  SurfaceCapabilities caps = get_capabilities(Access::share<Adapter>(d->adapter.get()));
  if (std::find(caps.formats.begin(), caps.formats.end(), config.format) == caps.formats.end())
    return fail("format " + std::string(to_string(config.format)) + " is not offered");
  if (std::find(caps.present_modes.begin(), caps.present_modes.end(), config.present_mode) == caps.present_modes.end())
    return fail("present mode " + std::string(to_string(config.present_mode)) + " is not offered");
  CompositeAlphaMode alpha = config.alpha_mode;
  // Auto prefers Opaque, otherwise the first offered mode: with only {PreMultiplied, Inherit}
  // offered it becomes PreMultiplied, and with none offered it becomes Opaque.
  if (alpha == CompositeAlphaMode::Auto)
    alpha = caps.alpha_modes.empty() ? CompositeAlphaMode::Opaque
            : std::find(caps.alpha_modes.begin(), caps.alpha_modes.end(), CompositeAlphaMode::Opaque) !=
                    caps.alpha_modes.end()
                ? CompositeAlphaMode::Opaque
                : caps.alpha_modes.front();
  else if (std::find(caps.alpha_modes.begin(), caps.alpha_modes.end(), alpha) == caps.alpha_modes.end())
    return fail("alpha mode " + std::string(to_string(alpha)) + " is not offered");
  if (config.width == 0 || config.height == 0 || config.width > d->limits.max_texture_dimension_2d ||
      config.height > d->limits.max_texture_dimension_2d)
    return fail("the size is zero or larger than the device's largest texture");
  if (!caps.usages.contains(config.usage)) return fail("the usage is not offered");
  if (config.desired_maximum_frame_latency == 0 || config.desired_maximum_frame_latency > 16)
    return fail("the maximum frame latency must be 1 to 16");

  VkSurfaceCapabilitiesKHR vk{};
  if (!d->check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(d->adapter->physical, s->surface, &vk),
                "vkGetPhysicalDeviceSurfaceCapabilitiesKHR"))
    return;
  // The inner max keeps std::clamp's upper bound from falling below its lower bound; a request
  // 5000 wide with a maximum of 4096 gets 4096, and the textures take this clamped size.
  VkExtent2D extent{std::clamp(config.width, vk.minImageExtent.width, std::max(vk.minImageExtent.width, vk.maxImageExtent.width)),
                    std::clamp(config.height, vk.minImageExtent.height,
                               std::max(vk.minImageExtent.height, vk.maxImageExtent.height))};
  // One more image than the frame latency, but at least the surface minimum: minimum 2 and latency
  // 2 give 3; a maxImageCount of 0 means no upper limit.
  uint32_t images = std::max(vk.minImageCount, config.desired_maximum_frame_latency + 1);
  if (vk.maxImageCount != 0) images = std::min(images, vk.maxImageCount);

  // Replace the old swapchain (its images are discarded).
  VkSwapchainKHR old = s->swapchain;
  s->swapchain = VK_NULL_HANDLE;
  // On a different device, including the first configure, the old chain is torn down on the old
  // device and cannot be passed as oldSwapchain; release_swapchain returns early when no device
  // was bound yet.
  if (s->device.get() != d) {
    s->swapchain = old;
    s->release_swapchain();
    old = VK_NULL_HANDLE;
    s->device = Ref<DeviceImpl>::share(d);
  } else {
    wait_only(s);
    s->acquired = -1;
    for (auto& image : s->images) image->destroyed = true;
    s->images.clear();
  }
  // Transfer-destination use is always requested; transfer-source is added only when the caller
  // asked for CopySrc.
  VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (config.usage.contains(TextureUsage::CopySrc)) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  VkSwapchainCreateInfoKHR info{.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
                                .surface = s->surface,
                                .minImageCount = images,
                                .imageFormat = detail::to_vk(config.format),
                                .imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR,
                                .imageExtent = extent,
                                .imageArrayLayers = 1,
                                .imageUsage = usage,
                                .imageSharingMode = VK_SHARING_MODE_EXCLUSIVE,
                                .preTransform = vk.currentTransform,
                                .compositeAlpha = to_vk(alpha),
                                .presentMode = to_vk(config.present_mode),
                                .clipped = VK_TRUE,
                                .oldSwapchain = old};
  VkResult result = vkCreateSwapchainKHR(d->device, &info, nullptr, &s->swapchain);
  // The old swapchain is destroyed whether or not creation succeeded, after a wait-idle because
  // presentation may still be using its images.
  if (old != VK_NULL_HANDLE) {
    if (!d->lost) vkQueueWaitIdle(d->queue);
    vkDestroySwapchainKHR(d->device, old, nullptr);
  }
  // On failure configured is cleared, so get_current_texture returns an empty result until the
  // next successful configure.
  if (!d->check(result, "vkCreateSwapchainKHR")) {
    s->swapchain = VK_NULL_HANDLE;
    s->configured = false;
    return;
  }
  uint32_t count = 0;
  vkGetSwapchainImagesKHR(d->device, s->swapchain, &count, nullptr);
  std::vector<VkImage> vk_images(count);
  vkGetSwapchainImagesKHR(d->device, s->swapchain, &count, vk_images.data());
  for (VkSemaphore sem : s->present_semaphores) vkDestroySemaphore(d->device, sem, nullptr);
  for (VkSemaphore sem : s->acquire_semaphores) vkDestroySemaphore(d->device, sem, nullptr);
  s->present_semaphores.assign(count, VK_NULL_HANDLE);
  // Present semaphores are indexed by image, while acquire semaphores rotate through next_acquire,
  // because the image index is known only after vkAcquireNextImageKHR returns; 3 images give 3
  // present and 4 acquire semaphores.
  s->acquire_semaphores.assign(count + 1, VK_NULL_HANDLE);
  s->next_acquire = 0;
  s->acquire_serials.assign(count + 1, 0);
  VkSemaphoreCreateInfo sem_info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  for (VkSemaphore& sem : s->present_semaphores) vkCreateSemaphore(d->device, &sem_info, nullptr, &sem);
  for (VkSemaphore& sem : s->acquire_semaphores) vkCreateSemaphore(d->device, &sem_info, nullptr, &sem);
  // Each swapchain image is wrapped in a TextureImpl flagged as a swapchain image that points back
  // to this surface, with one Track that is reset on every acquire.
  for (VkImage image : vk_images) {
    auto* t = new TextureImpl;
    t->device = Ref<DeviceImpl>::share(d);
    t->label = "surface";
    t->image = image;
    t->vk_format = detail::to_vk(config.format);
    t->size = {extent.width, extent.height, 1};
    t->format = config.format;
    t->usage = config.usage;
    t->swapchain = true;
    t->surface = s;
    t->tracks.assign(1, Track{});
    s->images.emplace_back(t);
  }
  // The stored configuration holds the resolved alpha mode, so a rebuild after a discard reuses a
  // concrete mode rather than Auto.
  s->config = config;
  s->config.alpha_mode = alpha;
  s->configured = true;
  s->outdated = false;
  s->stale = false;
}

// The device binding stays, so a later configure with the same device does not rebind the surface.
void Surface::unconfigure() {
  auto* s = impl<SurfaceImpl>(*this);
  if (s == nullptr) return;
  s->release_swapchain();
  s->configured = false;
}

SurfaceTexture Surface::get_current_texture() {
  auto* s = impl<SurfaceImpl>(*this);
  if (s == nullptr || !s->configured || !s->device) return {};
  DeviceImpl* d = s->device.get();
  if (d->lost) return {};
  // Outdated is set by present and stays set until a configure succeeds, so the caller has to
  // reconfigure.
  if (s->outdated) return {.status = SurfaceStatus::Outdated};
  // A texture still held from an earlier call is discarded first, which marks the swapchain stale
  // and rebuilds it just below.
  if (s->acquired >= 0) discard_current_texture();
  if (s->stale) {
    SurfaceConfiguration config = s->config;
    configure(config);
    if (!s->configured) return {};
  }
  // The slot advances round-robin: with 4 acquire semaphores it goes 0, 1, 2, 3, 0.
  const uint32_t slot = s->next_acquire;
  s->next_acquire = (s->next_acquire + 1) % static_cast<uint32_t>(s->acquire_semaphores.size());
  // Blocks until the last submission that waited on this slot's semaphore has finished, so the
  // semaphore can be reused.
  d->wait_serial(s->acquire_serials[slot]);
  uint32_t index = 0;
  // The timeout is one second in nanoseconds; running out gives a Timeout status rather than an
  // error.
  VkResult result =
      vkAcquireNextImageKHR(d->device, s->swapchain, 1'000'000'000ull, s->acquire_semaphores[slot], VK_NULL_HANDLE, &index);
  switch (result) {
    case VK_SUCCESS:
    case VK_SUBOPTIMAL_KHR: {
      s->acquired = static_cast<int32_t>(index);
      // acquire_wait and acquire_index tell wait_only which semaphore is still pending and which
      // slot should record the serial of the submission that consumes it.
      s->acquire_wait = s->acquire_semaphores[slot];
      s->acquire_index = slot;
      TextureImpl* t = s->images[index].get();
      // The image's tracking state is reset on each acquire, since the image comes back from the
      // presentation engine.
      t->tracks[0] = Track{};
      return {.texture = Access::share<Texture>(t),
              .status = result == VK_SUCCESS ? SurfaceStatus::Success : SurfaceStatus::Suboptimal};
    }
    case VK_TIMEOUT:
    case VK_NOT_READY: return {.status = SurfaceStatus::Timeout};
    case VK_ERROR_OUT_OF_DATE_KHR: return {.status = SurfaceStatus::Outdated};
    case VK_ERROR_SURFACE_LOST_KHR: return {.status = SurfaceStatus::Lost};
    // Any other result goes to the device's error check, and an empty result is returned.
    default: d->check(result, "vkAcquireNextImageKHR"); return {};
  }
}

void Surface::present() {
  auto* s = impl<SurfaceImpl>(*this);
  if (s == nullptr || !s->device) return;
  DeviceImpl* d = s->device.get();
  if (s->acquired < 0) {
    d->validation("surface present without a texture from get_current_texture");
    return;
  }
  // On a lost device the acquisition is dropped without presenting.
  if (d->lost) {
    s->acquired = -1;
    return;
  }
  const uint32_t index = static_cast<uint32_t>(s->acquired);
  // The present below waits on this image's present semaphore, so the submission made with the
  // surface has to come before it.
  d->submit({}, s);
  VkPresentInfoKHR info{.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
                        .waitSemaphoreCount = 1,
                        .pWaitSemaphores = &s->present_semaphores[index],
                        .swapchainCount = 1,
                        .pSwapchains = &s->swapchain,
                        .pImageIndices = &index};
  // acquired is cleared before presenting, so even a failed present leaves no texture held.
  s->acquired = -1;
  VkResult result = vkQueuePresentKHR(d->queue, &info);
  // Out-of-date makes the next get_current_texture report Outdated; suboptimal and surface-lost
  // results are accepted without an error report.
  if (result == VK_ERROR_OUT_OF_DATE_KHR) s->outdated = true;
  else if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR && result != VK_ERROR_SURFACE_LOST_KHR)
    d->check(result, "vkQueuePresentKHR");
  d->collect();
}

void Surface::discard_current_texture() {
  auto* s = impl<SurfaceImpl>(*this);
  if (s == nullptr || s->acquired < 0) return;
  // Vulkan has no way to hand an image back unpresented: the swapchain is rebuilt at the next
  // request (or by the caller's configure).
  wait_only(s);
  // Clearing acquired makes a second discard, or a present without a new texture, a no-op or a
  // validation error.
  s->acquired = -1;
  s->stale = true;
}

}  // namespace tessarin::gpu
