// Counts heap allocations per thread (global operator new and delete replaced in this
// executable) and shows that the device callbacks allocate and free nothing, on a thread of
// their own and on the real ALSA layer's thread (null device).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "alsa_test_main.hpp"
#include "audio/mixer.hpp"
#include "audio/output.hpp"

namespace {
thread_local std::uint64_t thread_allocations = 0;
thread_local std::uint64_t thread_frees = 0;
}  // namespace

namespace {
void* counted_malloc(std::size_t size) {
  ++thread_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void counted_free(void* p) noexcept {
  if (p) ++thread_frees;
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return counted_malloc(size); }
void* operator new[](std::size_t size) { return counted_malloc(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  ++thread_allocations;
  const std::size_t a = static_cast<std::size_t>(align);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace tessarin::audio {
namespace {

using namespace std::chrono_literals;

// Writes a tone; records the allocation counts of the thread it runs on.
class ProbeSource final : public AudioSource {
 public:
  std::atomic<std::uint64_t> renders{0};
  std::atomic<std::uint64_t> first_count{0};
  std::atomic<std::uint64_t> last_count{0};
  std::atomic<std::uint64_t> messages{0};

  void render(std::span<float> l, std::span<float> r) override {
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.1f * static_cast<float>(i % 8);
    const std::uint64_t count = thread_allocations + thread_frees;
    if (renders.fetch_add(1) == 0) first_count.store(count);
    last_count.store(count);
  }
  void handle_message(std::span<const float>) override { messages.fetch_add(1); }
};

TEST(CallbackAllocations, NoneOnTheMixingThread) {
  AudioRings rings = make_audio_rings();
  auto stats = std::make_shared<AudioStats>();
  Mixer mixer(std::move(rings.mixer), stats, 48000.0f);
  mixer.set_output_channels(2);
  auto probe = std::make_unique<ProbeSource>();
  ProbeSource* source = probe.get();
  ASSERT_TRUE(push_command(rings.output.commands, AudioCommand::set(std::move(probe))));
  ASSERT_TRUE(push_command(rings.output.commands, AudioCommand::resume()));

  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> callback_allocations{0};
  std::atomic<int> callbacks{0};
  std::thread audio([&] {
    std::vector<float> f32(2 * 3000);
    std::vector<std::int16_t> i16(2 * 700);
    std::vector<std::int32_t> i32(2 * 512);
    std::vector<std::uint16_t> u16(2 * 333);
    const std::uint64_t before = thread_allocations + thread_frees;
    while (!done.load() || callbacks.load() < 200) {
      OutputBuffer buffers[] = {
          {.format = SampleFormat::F32, .data = f32.data(), .samples = f32.size()},
          {.format = SampleFormat::I16, .data = i16.data(), .samples = i16.size()},
          {.format = SampleFormat::I32, .data = i32.data(), .samples = i32.size()},
          {.format = SampleFormat::U16, .data = u16.data(), .samples = u16.size()},
      };
      mixer.fill_output_f32(buffers[0], {});
      mixer.fill_output_i16(buffers[1], {});
      mixer.fill_output_i32(buffers[2], {});
      mixer.fill_output_u16(buffers[3], {});
      callbacks.fetch_add(1);
    }
    callback_allocations.store(thread_allocations + thread_frees - before);
  });
  // The first source renders and takes a message before it is replaced below, however late the
  // callback thread gets going on a loaded machine (bounded at 5 s).
  SynthMessage first;
  first.count = 3;
  push_message(rings.output.messages, first);
  for (int k = 0; k < 50000 && (source->renders.load() == 0 || source->messages.load() == 0); ++k) {
    std::this_thread::sleep_for(100us);
  }
  // Commands and messages flow while the callbacks run: gain ramps, pause and resume, a new
  // source (the replaced one goes back through the retire ring), messages.
  for (int i = 0; i < 300; ++i) {
    SynthMessage m;
    m.count = 3;
    push_message(rings.output.messages, m);
    if (i % 50 == 0) push_command(rings.output.commands, AudioCommand::ramp(0.5f, 0.01f));
    if (i % 50 == 25) push_command(rings.output.commands, AudioCommand::pause());
    if (i % 50 == 30) push_command(rings.output.commands, AudioCommand::resume());
    if (i == 150) push_command(rings.output.commands, AudioCommand::set(std::make_unique<ProbeSource>()));
    std::this_thread::sleep_for(100us);
  }
  done.store(true);
  audio.join();
  EXPECT_GE(callbacks.load(), 200);
  EXPECT_GT(source->renders.load(), 0u);
  EXPECT_GT(source->messages.load(), 0u);
  EXPECT_EQ(callback_allocations.load(), 0u);
  while (rings.output.retired.pop()) {
  }
}

TEST(CallbackAllocations, NoneOnTheAlsaStreamThread) {
  AudioOutput out({.gesture_gated = false});
  ProbeSource* probe = nullptr;
  out.set_pending_factory([&probe](float) {
    auto s = std::make_unique<ProbeSource>();
    probe = s.get();
    return s;
  });
  out.set_resume_wanted(true);
  out.install_source();
  ASSERT_EQ(out.slot(), OutputSlot::running);
  ASSERT_NE(probe, nullptr);
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (probe->renders.load() < 500 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_GE(probe->renders.load(), 500u);
  // Between the first and the latest render the stream thread waited, wrote, recovered and
  // called back hundreds of times without touching the heap.
  EXPECT_EQ(probe->last_count.load(), probe->first_count.load());
}

}  // namespace
}  // namespace tessarin::audio

TESSARIN_ALSA_TEST_MAIN(TESSARIN_NULL_ASOUND_CONF)
