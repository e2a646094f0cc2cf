// The analysis FFT at N = 2048 beside FFTW's single-precision complex transform.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

#include "audio/analysis.hpp"

namespace {

constexpr std::uint64_t n = 2048;

std::vector<float> signal() {
  std::vector<float> x(n);
  // Two sines, the second scaled by 0.3, make a fixed two-tone input that both benchmarks
  // transform.
  for (std::uint64_t i = 0; i < n; ++i) x[i] = std::sin(0.05f * static_cast<float>(i)) + 0.3f * std::sin(0.9f * i);
  return x;
}

void BM_TessarinFft(benchmark::State& state) {
  const tessarin::audio::Fft fft(n);
  const std::vector<float> x = signal();
  std::vector<float> re(n), im(n);
  // forward is handed re and im to work on, so each iteration restores the real signal and zeroes
  // im first; the copy is timed along with the transform.
  for (auto _ : state) {
    std::copy(x.begin(), x.end(), re.begin());
    std::fill(im.begin(), im.end(), 0.0f);
    fft.forward(re, im);
    benchmark::DoNotOptimize(re.data());
    benchmark::DoNotOptimize(im.data());
  }
  // One item per iteration, so the reported rate reads as transforms per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TessarinFft);

void BM_Fftw3fComplex(benchmark::State& state) {
  fftwf_complex* in = fftwf_alloc_complex(n);
  fftwf_complex* out = fftwf_alloc_complex(n);
  // FFTW_MEASURE times trial transforms while planning and may overwrite in and out, which is why
  // the signal is written only inside the loop.
  const fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
  const std::vector<float> x = signal();
  for (auto _ : state) {
    // Real input with a zero imaginary part, matching the setup of the other benchmark so both pay
    // for the same copy.
    for (std::uint64_t i = 0; i < n; ++i) {
      in[i][0] = x[i];
      in[i][1] = 0.0f;
    }
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}
BENCHMARK(BM_Fftw3fComplex);

}  // namespace

BENCHMARK_MAIN();
