// Radix-2 decimation-in-time FFT on f32 with the twiddles and the bit-reversal table made once.
#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/analysis.hpp"

namespace tessarin::audio {

// Sizes below 2 become 2. Each stage u adds u/2 factors, N − 1 in all; for N = 8, stages 2, 4 and
// 8 give 1 + 2 + 4 = 7 factors, or 14 floats.
Fft::Fft(std::uint64_t size) : size_(size < 2 ? 2 : size) {
  // Twiddles per stage u = 2, 4, ..., N: u/2 factors e^(-2πik/u), imaginary part first.
  twiddles_.reserve(2 * (size_ - 1));
  for (std::uint64_t u = 2; u <= size_; u <<= 1) {
    const float step = -6.2831855f / static_cast<float>(u);
    for (std::uint64_t k = 0; k < u / 2; ++k) {
      const float angle = static_cast<float>(k) * step;
      twiddles_.push_back(std::sin(angle));
      twiddles_.push_back(std::cos(angle));
    }
  }
  // bits is the smallest count with 2^bits ≥ N, 3 for N = 8. Each index is mirrored over those
  // bits, so 1 (001) maps to 4 (100) and 3 (011) to 6 (110).
  int bits = 0;
  while ((std::uint64_t{1} << bits) < size_) ++bits;
  reversed_.resize(size_);
  for (std::uint64_t i = 0; i < size_; ++i) {
    std::uint32_t r = 0;
    for (int b = 0; b < bits; ++b) r |= static_cast<std::uint32_t>((i >> b) & 1u) << (bits - 1 - b);
    reversed_[i] = r;
  }
}

void Fft::forward(std::span<float> real, std::span<float> imag) const {
  const std::size_t n = static_cast<std::size_t>(size_);
  // Spans shorter than N leave the data untouched.
  if (real.size() < n || imag.size() < n) return;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t r = reversed_[i];
    // Swapping only when i < r moves each pair once; a second swap would undo the first.
    if (i < r) {
      std::swap(real[i], real[r]);
      std::swap(imag[i], imag[r]);
    }
  }
  // The first stage's only factor is 1: plain sums and differences.
  float* __restrict re = real.data();
  float* __restrict im = imag.data();
  for (std::size_t s = 0; s < n; s += 2) {
    const float tr = re[s + 1];
    const float ti = im[s + 1];
    re[s + 1] = re[s] - tr;
    im[s + 1] = im[s] - ti;
    re[s] += tr;
    im[s] += ti;
  }
  // Skips the single factor of stage 2, already applied as plain sums, so factor starts on stage
  // 4's two pairs.
  const float* factor = twiddles_.data() + 2;
  for (std::size_t u = 4; u <= n; u <<= 1) {
    const std::size_t half = u / 2;
    for (std::size_t s = 0; s < n; s += u) {
      float* __restrict ar = re + s;
      float* __restrict ai = im + s;
      float* __restrict br = re + s + half;
      float* __restrict bi = im + s + half;
      for (std::size_t k = 0; k < half; ++k) {
        const float wi = factor[2 * k];
        const float wr = factor[2 * k + 1];
        // t = w·b in complex arithmetic, then the butterfly a ± t. Nothing is scaled, so callers
        // divide by N.
        const float tr = wr * br[k] - wi * bi[k];
        const float ti = wr * bi[k] + wi * br[k];
        br[k] = ar[k] - tr;
        bi[k] = ai[k] - ti;
        ar[k] += tr;
        ai[k] += ti;
      }
    }
    // Steps past this stage's half pairs to the next stage's factors.
    factor += 2 * half;
  }
}

// Dividing by n rather than n − 1 makes the window periodic, with w[0] = 0 and w[n/2] = 1. It is
// computed in double.
std::vector<float> blackman_window(std::uint64_t n) {
  std::vector<float> w(static_cast<std::size_t>(n));
  const double two_pi = 6.283185307179586;
  for (std::uint64_t i = 0; i < n; ++i) {
    const double x = two_pi * static_cast<double>(i) / static_cast<double>(n);
    w[i] = static_cast<float>(0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x));
  }
  return w;
}

// Clamps, then rounds up to a power of two: 1000 gives 1024, 5 gives 32 and 40000 gives 32768.
std::uint64_t analysis_fft_size(std::uint64_t configured) {
  const std::uint64_t clamped = std::clamp<std::uint64_t>(configured, 32, 32768);
  std::uint64_t n = 1;
  while (n < clamped) n <<= 1;
  return n;
}

float analysis_smoothing(float configured) {
  if (!std::isfinite(configured)) return 0.8f;
  return std::clamp(configured, 0.0f, 1.0f);
}

}  // namespace tessarin::audio
