// Heap allocation counts, per thread and for the whole process. The program's global operator
// new is replaced (alloc_counter.cpp) with one that counts into a thread-local and a process-wide
// counter before calling malloc. Reading is cheap and lock-free; any thread may read its own count.
#pragma once

#include <cstdint>

namespace tessarin {

// Allocations made so far by the calling thread.
std::uint64_t thread_allocations();
// Allocations made so far by every thread.
std::uint64_t total_allocations();

}  // namespace tessarin
