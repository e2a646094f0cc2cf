/* Preloaded into the sanitizer build's GPU tests so that leak checking can stay on.
 *
 * The Vulkan loader unloads the driver and the layers before the process ends, so their blocks
 * would show as allocated from an unknown module and no suppression could name them. With
 * dlclose a no-op every library stays mapped until the leak report, which then names the module;
 * the suppressions below match the driver, its LLVM and the platform libraries, never our code.
 * Built without the sanitizer; it comes first in LD_PRELOAD, so the link-order check is off. */
#include <stddef.h>

int dlclose(void* handle) {
  (void)handle;
  return 0;
}

const char* __asan_default_options(void) { return "detect_leaks=1:verify_asan_link_order=0"; }

const char* __lsan_default_suppressions(void) {
  return "leak:libvulkan_lvp.so\n"
         "leak:libLLVM-15.so\n"
         "leak:libVkLayer_khronos_validation.so\n"
         "leak:libvulkan.so\n";
}
