// Throughput of the synth's render path: 60 s of switched-on music at 48 kHz in 1024-frame
// blocks, with the app's per-frame energy message every 800 frames (60 frames a second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "classes/synth.hpp"

namespace {

void render_music(benchmark::State& state) {
  constexpr std::size_t block = 1024;
  constexpr std::uint64_t frames = 60 * 48000;
  std::vector<float> left(block), right(block);
  for (auto _ : state) {
    state.PauseTiming();
    const auto synth = portfolio::Synth::create(48000.0f);
    const std::vector<float> on = {0.0f, 1.0f};
    synth->handle_message(on);
    state.ResumeTiming();
    std::uint64_t next_energy = 0;
    for (std::uint64_t done = 0; done < frames; done += block) {
      while (next_energy <= done) {
        // A tower that speeds up and slows down, so the hats and the filter move.
        const float energy = 1.0f + std::sin(static_cast<float>(next_energy) / 48000.0f);
        const std::vector<float> words = {1.0f, energy, 0.8f};
        synth->handle_message(words);
        next_energy += 800;
      }
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
      synth->render(left, right);
      benchmark::DoNotOptimize(left.data());
      benchmark::DoNotOptimize(right.data());
    }
  }
  state.counters["realtime_x"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(render_music)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
