// Vulkan surfaces for X11 windows. Kept alone: Xlib's macros (Success, Always, None) clash with
// the layer's names.
#include <vulkan/vulkan.h>

#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

#include <cstdint>

namespace tessarin::gpu::detail {

VkResult create_xlib_surface(VkInstance instance, void* display, uint64_t window, VkSurfaceKHR* surface) {
  VkXlibSurfaceCreateInfoKHR info{.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR,
                                  .pNext = nullptr,
                                  .flags = 0,
                                  .dpy = static_cast<Display*>(display),
                                  .window = static_cast<Window>(window)};
  return vkCreateXlibSurfaceKHR(instance, &info, nullptr, surface);
}

}  // namespace tessarin::gpu::detail
