#include "classes/synth_reverb.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace portfolio {

namespace {

// acc += x * h over the bins of one partition, both channels. This loop is most of the reverb's
// cost and streams the whole impulse and history every block, so it is also built for the wider
// vector units and picked at load time.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
void multiply_accumulate(float* __restrict acc, const float* __restrict x, const float* __restrict h) {
  constexpr std::size_t n = SynthReverb::stride;
  for (std::size_t channel = 0; channel < 2; ++channel) {
    float* __restrict acc_re = acc + 2 * channel * n;
    float* __restrict acc_im = acc_re + n;
    const float* __restrict x_re = x + 2 * channel * n;
    const float* __restrict x_im = x_re + n;
    const float* __restrict h_re = h + 2 * channel * n;
    const float* __restrict h_im = h_re + n;
    for (std::size_t k = 0; k < n; ++k) {
      const float xr = x_re[k];
      const float xi = x_im[k];
      const float hr = h_re[k];
      const float hi = h_im[k];
      acc_re[k] += xr * hr - xi * hi;
      acc_im[k] += xr * hi + xi * hr;
    }
  }
}

// acc[j] += x[j] * h for the four sums of a sweep: one read of h for four blocks.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
void multiply_accumulate_four(float* __restrict acc0, float* __restrict acc1, float* __restrict acc2,
                              float* __restrict acc3, const float* __restrict x0, const float* __restrict x1,
                              const float* __restrict x2, const float* __restrict x3,
                              const float* __restrict h) {
  constexpr std::size_t n = SynthReverb::stride;
  for (std::size_t channel = 0; channel < 2; ++channel) {
    const std::size_t re = 2 * channel * n;
    const std::size_t im = re + n;
    for (std::size_t k = 0; k < n; ++k) {
      const float hr = h[re + k];
      const float hi = h[im + k];
      acc0[re + k] += x0[re + k] * hr - x0[im + k] * hi;
      acc0[im + k] += x0[re + k] * hi + x0[im + k] * hr;
      acc1[re + k] += x1[re + k] * hr - x1[im + k] * hi;
      acc1[im + k] += x1[re + k] * hi + x1[im + k] * hr;
      acc2[re + k] += x2[re + k] * hr - x2[im + k] * hi;
      acc2[im + k] += x2[re + k] * hi + x2[im + k] * hr;
      acc3[re + k] += x3[re + k] * hr - x3[im + k] * hi;
      acc3[im + k] += x3[re + k] * hi + x3[im + k] * hr;
    }
  }
}

// Splits the transform of (right + i left) into the spectra of its two real signals, for bins
// 0..512, into one partition's four rows.
void split_spectra(const std::array<Complex32, Fft::size>& z, float* rows) {
  constexpr std::size_t n = SynthReverb::stride;
  for (std::size_t k = 0; k < SynthReverb::bins; ++k) {
    const Complex32 a = z[k];
    const Complex32 w = z[(Fft::size - k) % Fft::size];
    rows[k] = (a.im + w.im) * 0.5f;          // left re
    rows[n + k] = (w.re - a.re) * 0.5f;      // left im
    rows[2 * n + k] = (a.re + w.re) * 0.5f;  // right re
    rows[3 * n + k] = (a.im - w.im) * 0.5f;  // right im
  }
}

}  // namespace

Fft::Fft() {
  for (std::size_t i = 0; i < size; ++i) {
    std::uint16_t r = 0;
    for (int bit = 0; bit < 10; ++bit) r = static_cast<std::uint16_t>(r | (((i >> bit) & 1u) << (9 - bit)));
    bit_reversal_[i] = r;
  }
  for (std::size_t k = 0; k < size / 2; ++k) {
    const double theta = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
    twiddles_[k] = {static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta))};
  }
  for (const bool flag : {false, true}) {
    std::size_t n = 0;
    for (std::size_t length = 4; length <= size; length *= 2) {
      const std::size_t half = length / 2;
      for (std::size_t k = 0; k < half; k += 2, ++n) {
        Complex32 w0 = twiddles_[k * (size / length)];
        Complex32 w1 = twiddles_[(k + 1) * (size / length)];
        if (!flag) {
          w0.im = -w0.im;
          w1.im = -w1.im;
        }
        pairs_[flag ? 1 : 0][n] = {Float4{w0.re, w0.re, w1.re, w1.re}, Float4{-w0.im, w0.im, -w1.im, w1.im}};
      }
    }
  }
}

void Fft::transform(std::span<Complex32, size> data, bool flag) const {
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t j = bit_reversal_[i];
    if (i < j) std::swap(data[i], data[j]);
  }
  // Length 2: the twiddle is 1, so t is the odd point itself.
  for (std::size_t b = 0; b < size; b += 2) {
    const Complex32 u = data[b];
    const Complex32 x = data[b + 1];
    data[b + 1] = {u.re - x.re, u.im - x.im};
    data[b] = {u.re + x.re, u.im + x.im};
  }
  // Lengths 4..1024, two butterflies k, k + 1 at a time: t = w x as w.re * x + w.im * swap(x) with
  // the signs folded into the table.
  float* const points = &data[0].re;
  const TwiddlePair* pair = pairs_[flag ? 1 : 0].data();
  for (std::size_t length = 4; length <= size; length *= 2) {
    const std::size_t half = length / 2;
    for (std::size_t b = 0; b < size; b += length) {
      for (std::size_t k = 0; k < half; k += 2) {
        float* const low = points + 2 * (b + k);
        float* const high = low + 2 * half;
        Float4 u;
        Float4 x;
        __builtin_memcpy(&u, low, sizeof u);
        __builtin_memcpy(&x, high, sizeof x);
        const TwiddlePair& w = pair[k / 2];
        const Float4 swapped = __builtin_shufflevector(x, x, 1, 0, 3, 2);
        const Float4 t = w.re * x + w.im * swapped;
        const Float4 difference = u - t;
        const Float4 sum = u + t;
        __builtin_memcpy(high, &difference, sizeof difference);
        __builtin_memcpy(low, &sum, sizeof sum);
      }
    }
    pair += half / 2;
  }
}

std::vector<float> decaying_noise(std::uint64_t n, XorShift64Star& state) {
  std::vector<float> out(n);
  const float length = static_cast<float>(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const float fade = 1.0f - static_cast<float>(i) / length;
    const float noise = static_cast<float>(2.0 * state.next() - 1.0);
    out[i] = fade * fade * fade * noise;
  }
  return out;
}

SynthReverb::SynthReverb(std::span<const float> channel1, std::span<const float> channel2) {
  const std::size_t longest = std::max(channel1.size(), channel2.size());
  partitions_ = std::max<std::uint64_t>((longest + block - 1) / block, 1);
  history_.assign(partitions_ * partition_floats, 0.0f);
  impulse_.assign(partitions_ * partition_floats, 0.0f);
  for (std::size_t p = 0; p < partitions_; ++p) {
    scratch_.fill({});
    for (std::size_t j = 0; j < block; ++j) {
      const std::size_t t = p * block + j;
      scratch_[j] = {t < channel2.size() ? channel2[t] : 0.0f, t < channel1.size() ? channel1[t] : 0.0f};
    }
    fft_.transform(scratch_, false);
    split_spectra(scratch_, &impulse_[p * partition_floats]);
  }
  scratch_.fill({});
}

void SynthReverb::process_block() {
  for (std::size_t j = 0; j < 2 * block; ++j) scratch_[j] = {window_right_[j], window_left_[j]};
  fft_.transform(scratch_, false);
  split_spectra(scratch_, &history_[slot_ * partition_floats]);

  // Y_b = X_b H_0 + T_b, with the tail T_b = sum over p >= 1 of X_(b-p) H_p. Every fourth block
  // (phase 0) one sweep over the impulse starts the tails of the next four blocks with every term
  // already known (for block b + j: p >= j), reading each partition once for four blocks; the
  // blocks in between add their own spectrum's terms to the tails still open. The memory
  // traffic, which bounds this loop, drops to a quarter; no block costs more than one sweep.
  const float* const newest = &history_[slot_ * partition_floats];
  const std::size_t phase = static_cast<std::size_t>(phase_);
  accumulator_ = tails_[phase == 0 ? sweep_blocks - 1 : phase - 1];
  multiply_accumulate(accumulator_.data(), newest, impulse_.data());
  auto h = [&](std::uint64_t p) { return &impulse_[p * partition_floats]; };
  if (phase == 0) {
    for (auto& tail : tails_) tail.fill(0.0f);
    auto x = [&](std::uint64_t back) { return &history_[((slot_ + back) % partitions_) * partition_floats]; };
    for (std::uint64_t p = 1; p < std::min<std::uint64_t>(partitions_, sweep_blocks); ++p) {
      for (std::uint64_t j = 1; j <= p; ++j) multiply_accumulate(tails_[j - 1].data(), x(p - j), h(p));
    }
    for (std::uint64_t p = sweep_blocks; p < partitions_; ++p) {
      multiply_accumulate_four(tails_[0].data(), tails_[1].data(), tails_[2].data(), tails_[3].data(), x(p - 1),
                               x(p - 2), x(p - 3), x(p - 4), h(p));
    }
  } else {
    for (std::size_t j = phase + 1; j <= sweep_blocks; ++j) {
      if (j - phase < partitions_) multiply_accumulate(tails_[j - 1].data(), newest, h(j - phase));
    }
  }
  phase_ = (phase_ + 1) % sweep_blocks;
  const float* const left_re = accumulator_.data();
  const float* const left_im = left_re + stride;
  const float* const right_re = left_im + stride;
  const float* const right_im = right_re + stride;

  // Repack both spectra as the transform of (right + i left), using the conjugate symmetry of
  // real signals for the upper bins.
  for (std::size_t k = 0; k < bins; ++k) {
    scratch_[k] = {right_re[k] - left_im[k], right_im[k] + left_re[k]};
  }
  for (std::size_t k = 1; k < bins - 1; ++k) {
    scratch_[Fft::size - k] = {right_re[k] + left_im[k], left_re[k] - right_im[k]};
  }
  fft_.transform(scratch_, true);
  // Overlap-save: the first half of the circular result wraps around and is discarded.
  for (std::size_t j = 0; j < block; ++j) {
    output_left_[j] = scratch_[block + j].im / 1024.0f;
    output_right_[j] = scratch_[block + j].re / 1024.0f;
  }
  std::copy(window_left_.begin() + block, window_left_.end(), window_left_.begin());
  std::copy(window_right_.begin() + block, window_right_.end(), window_right_.begin());
  slot_ = (slot_ + partitions_ - 1) % partitions_;
}

void SynthReverb::clear() {
  std::fill(history_.begin(), history_.end(), 0.0f);
  for (auto& tail : tails_) tail.fill(0.0f);
  window_left_.fill(0.0f);
  window_right_.fill(0.0f);
  output_left_.fill(0.0f);
  output_right_.fill(0.0f);
}

}  // namespace portfolio
