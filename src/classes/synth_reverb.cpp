#include "classes/synth_reverb.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace portfolio {

namespace {

using Float16 = float __attribute__((vector_size(64)));

constexpr std::size_t lanes = SynthReverb::lanes;
constexpr std::size_t stride = SynthReverb::stride;

// Start of (tile, partition or slot, row) in a tile-major spectrum array of `count` partitions.
constexpr std::size_t cell(std::size_t tile, std::uint64_t index, std::uint64_t count, std::size_t row) {
  return ((tile * count + index) * 4 + row) * lanes;
}

// Internal helpers, always inlined into the kernels below: the note that a 64-byte vector is
// passed differently without AVX-512 concerns no call that exists.
#pragma GCC diagnostic ignored "-Wpsabi"
// Vectors go by reference: clang refuses a 64-byte vector argument or result in the clones
// built without AVX-512, even when the call is inlined.
[[gnu::always_inline]] inline void load16(Float16& v, const float* p) { __builtin_memcpy(&v, p, sizeof v); }

[[gnu::always_inline]] inline void store16(float* p, const Float16& v) { __builtin_memcpy(p, &v, sizeof v); }

// acc (rows) += x (slot `slot` of the history) * h (partition p of the impulse).
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
void multiply_accumulate(float* __restrict acc, const float* __restrict history, std::uint64_t slot,
                         const float* __restrict impulse, std::uint64_t p, std::uint64_t count) {
  for (std::size_t tile = 0; tile < SynthReverb::tiles; ++tile) {
    for (std::size_t channel = 0; channel < 2; ++channel) {
      const std::size_t re = 2 * channel;
      const float* x = history + cell(tile, slot, count, re);
      const float* h = impulse + cell(tile, p, count, re);
      Float16 xr, xi, hr, hi, sum_re, sum_im;
      load16(xr, x);
      load16(xi, x + lanes);
      load16(hr, h);
      load16(hi, h + lanes);
      float* a_re = acc + re * stride + tile * lanes;
      float* a_im = a_re + stride;
      load16(sum_re, a_re);
      load16(sum_im, a_im);
      sum_re += xr * hr - xi * hi;
      sum_im += xr * hi + xi * hr;
      store16(a_re, sum_re);
      store16(a_im, sum_im);
    }
  }
}

// The sweep: tails[j - 1] = sum over p >= j of X_(j - p) H_p for j = 1..sweep_blocks, where X_(-b) is the
// history slot slot_back[b]. Each tile's sums stay in registers over all partitions, so the
// impulse and the history are each read once for sweep_blocks blocks.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
void sweep_tails(float* const* tails, const float* __restrict history, const float* __restrict impulse,
                 const std::uint32_t* __restrict slot_back, std::uint64_t count) {
  constexpr std::size_t n = SynthReverb::sweep_blocks;
  for (std::size_t tile = 0; tile < SynthReverb::tiles; ++tile) {
    for (std::size_t channel = 0; channel < 2; ++channel) {
      const std::size_t re = 2 * channel;
      Float16 sum_re[n] = {};
      Float16 sum_im[n] = {};
      for (std::uint64_t p = 1; p < count; ++p) {
        const float* h = impulse + cell(tile, p, count, re);
        Float16 hr, hi;
        load16(hr, h);
        load16(hi, h + lanes);
#pragma GCC unroll 8
        for (std::size_t j = 0; j < n; ++j) {
          if (j + 1 > p) break;
          const float* x = history + cell(tile, slot_back[p - 1 - j], count, re);
          Float16 xr, xi;
          load16(xr, x);
          load16(xi, x + lanes);
          sum_re[j] += xr * hr - xi * hi;
          sum_im[j] += xr * hi + xi * hr;
        }
      }
      for (std::size_t j = 0; j < n; ++j) {
        store16(tails[j] + re * stride + tile * lanes, sum_re[j]);
        store16(tails[j] + (re + 1) * stride + tile * lanes, sum_im[j]);
      }
    }
  }
}

// Splits the transform of (right + i left) into the spectra of its two real signals, for bins
// 0..512, into partition (or slot) `index` of a tile-major array of `count`.
void split_spectra(const std::array<Complex32, Fft::size>& z, float* spectra, std::uint64_t index,
                   std::uint64_t count) {
  for (std::size_t k = 0; k < SynthReverb::bins; ++k) {
    const Complex32 a = z[k];
    const Complex32 w = z[(Fft::size - k) % Fft::size];
    float* const at = spectra + cell(k / lanes, index, count, 0) + k % lanes;
    at[0] = (a.im + w.im) * 0.5f;          // left re
    at[lanes] = (w.re - a.re) * 0.5f;      // left im
    at[2 * lanes] = (a.re + w.re) * 0.5f;  // right re
    at[3 * lanes] = (a.im - w.im) * 0.5f;  // right im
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
  slot_back_.assign(partitions_, 0);
  for (std::size_t p = 0; p < partitions_; ++p) {
    scratch_.fill({});
    for (std::size_t j = 0; j < block; ++j) {
      const std::size_t t = p * block + j;
      scratch_[j] = {t < channel2.size() ? channel2[t] : 0.0f, t < channel1.size() ? channel1[t] : 0.0f};
    }
    fft_.transform(scratch_, false);
    split_spectra(scratch_, impulse_.data(), p, partitions_);
  }
  scratch_.fill({});
}

void SynthReverb::process_block() {
  for (std::size_t j = 0; j < 2 * block; ++j) scratch_[j] = {window_right_[j], window_left_[j]};
  fft_.transform(scratch_, false);
  split_spectra(scratch_, history_.data(), slot_, partitions_);

  // Y_b = X_b H_0 + T_b, with the tail T_b = sum over p >= 1 of X_(b-p) H_p. Every sweep_blocks-th
  // block (phase 0) one sweep over the impulse starts the tails of the next four blocks with every term
  // already known (for block b + j: p >= j); the blocks in between add their own spectrum's terms
  // to the tails still open. No block costs more than one sweep.
  const std::size_t phase = static_cast<std::size_t>(phase_);
  accumulator_ = tails_[phase == 0 ? sweep_blocks - 1 : phase - 1];
  multiply_accumulate(accumulator_.data(), history_.data(), slot_, impulse_.data(), 0, partitions_);
  if (phase == 0) {
    for (std::uint64_t back = 0; back < partitions_; ++back) {
      slot_back_[back] = static_cast<std::uint32_t>((slot_ + back) % partitions_);
    }
    std::array<float*, sweep_blocks> tails;
    for (std::size_t j = 0; j < sweep_blocks; ++j) tails[j] = tails_[j].data();
    sweep_tails(tails.data(), history_.data(), impulse_.data(), slot_back_.data(), partitions_);
  } else {
    for (std::size_t j = phase + 1; j <= sweep_blocks; ++j) {
      if (j - phase < partitions_) {
        multiply_accumulate(tails_[j - 1].data(), history_.data(), slot_, impulse_.data(), j - phase, partitions_);
      }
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
