// Replacement of the global allocation functions: every new counts once, then calls malloc.
// The counters are relaxed atomics / a plain thread-local: they are statistics, not ordering.
#include "alloc_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Process-wide count that every thread adds to. t_count below is each thread's own, so
// thread_allocations reports only the caller's allocations.
std::atomic<std::uint64_t> g_total{0};
thread_local std::uint64_t t_count = 0;

inline void count() {
  ++t_count;
  g_total.fetch_add(1, std::memory_order_relaxed);
}

// Counts first, so zero-size and failed requests are counted too. A zero size becomes 1 so that
// each call yields a distinct pointer. On failure the installed new handler runs and malloc is
// retried, until it succeeds or no handler is left and bad_alloc is thrown.
void* allocate(std::size_t size) {
  count();
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
  count();
  const auto alignment = static_cast<std::size_t>(align);
  if (size == 0) size = 1;
  // aligned_alloc takes a size that is a multiple of the alignment: size 10 at alignment 64 rounds
  // up to 64, and size 65 to 128.
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  for (;;) {
    if (void* p = std::aligned_alloc(alignment, rounded)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

namespace tessarin {
std::uint64_t thread_allocations() { return t_count; }
std::uint64_t total_allocations() { return g_total.load(std::memory_order_relaxed); }
}  // namespace tessarin

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms share the throwing path and turn bad_alloc, including one thrown from a new
// handler, into a null return. The attempt is still counted.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) {
  return allocate_aligned(size, align);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  try {
    return allocate_aligned(size, align);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  try {
    return allocate_aligned(size, align);
  } catch (...) {
    return nullptr;
  }
}

// Memory from malloc and from aligned_alloc is released with free, so every delete form, sized or
// aligned, just frees.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
