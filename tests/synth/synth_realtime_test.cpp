// The synth's audio-thread contract: once built, render and handle_message allocate nothing and
// make no system call. The global allocator of this executable counts every allocation, and a
// forked child runs the synth under the kernel's strict seccomp mode, where any system call other
// than read, write and exit kills it.
#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "classes/synth.hpp"

namespace {
std::atomic<std::uint64_t> allocations{0};
}

// The replacements pair malloc with free; GCC's mismatch check does not see through the
// replaced operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace portfolio {
namespace {

// Every message kind, a full pool, a switch-off to silence and back on: all of the audio
// thread's paths. Messages are prepared up front; the loop itself builds nothing.
struct Workload {
  std::vector<std::vector<float>> messages = {
      {0.0f, 1.0f}, {1.0f, 2.5f, 0.8f}, {2.0f, 0.4f}, {3.0f, -0.2f}, {4.0f},
      {1.0f, NAN, 0.8f}, {9.0f}, {0.0f, 0.0f}};
  std::vector<float> left = std::vector<float>(1024);
  std::vector<float> right = std::vector<float>(1024);

  void run(Synth& synth) {
    synth.handle_message(messages[0]);
    for (int block = 0; block < 600; ++block) {  // about 12.8 s
      for (std::size_t m = 1; m < 7; ++m) {
        if (block % 20 == static_cast<int>(m)) synth.handle_message(messages[m]);
      }
      if (block == 100) {
        for (int i = 0; i < 140; ++i) synth.handle_message(messages[2]);  // overflows the pool
      }
      if (block == 300) synth.handle_message(messages[7]);
      if (block == 400) synth.handle_message(messages[0]);
      const std::size_t n = block % 3 == 0 ? 1024 : 97;
      synth.render(std::span<float>(left.data(), n), std::span<float>(right.data(), n));
    }
  }
};

TEST(SynthRealtime, RenderAndMessagesAllocateNothing) {
  const std::uint64_t at_start = allocations.load();
  const auto synth = Synth::create(48000.0f);
  ASSERT_GT(allocations.load(), at_start);  // the counter sees the construction's arrays
  Workload work;
  const std::uint64_t before = allocations.load();
  work.run(*synth);
  EXPECT_EQ(allocations.load(), before);
  EXPECT_TRUE(synth->silent() || synth->sound_on());
}

TEST(SynthRealtime, RenderAndMessagesMakeNoSystemCall) {
  const auto synth = Synth::create(48000.0f);
  Workload work;
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) syscall(SYS_exit, 2);
    work.run(*synth);
    float sum = 0.0f;
    for (const float v : work.left) sum += v;
    syscall(SYS_exit, std::isfinite(sum) ? 0 : 3);  // exit_group is not allowed here
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status) << " (a system call)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace portfolio
