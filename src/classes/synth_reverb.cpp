#include "classes/synth_reverb.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace portfolio {

namespace {

// acc += x * h over one row of bins, for both channels. The rows do not overlap.
void multiply_accumulate(float* __restrict acc_re, float* __restrict acc_im,
                         const float* __restrict x_re, const float* __restrict x_im,
                         const float* __restrict h_re, const float* __restrict h_im) {
  for (std::size_t k = 0; k < SynthReverb::stride; ++k) {
    const float xr = x_re[k];
    const float xi = x_im[k];
    const float hr = h_re[k];
    const float hi = h_im[k];
    acc_re[k] += xr * hr - xi * hi;
    acc_im[k] += xr * hi + xi * hr;
  }
}

// Splits the transform of (right + i left) into the spectra of its two real signals, for bins
// 0..512, into row `row` of each.
void split_spectra(const std::array<Complex32, Fft::size>& z, std::size_t row, std::vector<float>& left_re,
                   std::vector<float>& left_im, std::vector<float>& right_re,
                   std::vector<float>& right_im) {
  const std::size_t base = row * SynthReverb::stride;
  for (std::size_t k = 0; k < SynthReverb::bins; ++k) {
    const Complex32 a = z[k];
    const Complex32 w = z[(Fft::size - k) % Fft::size];
    right_re[base + k] = (a.re + w.re) * 0.5f;
    right_im[base + k] = (a.im - w.im) * 0.5f;
    left_re[base + k] = (a.im + w.im) * 0.5f;
    left_im[base + k] = (w.re - a.re) * 0.5f;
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
}

void Fft::transform(std::span<Complex32, size> data, bool flag) const {
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t j = bit_reversal_[i];
    if (i < j) std::swap(data[i], data[j]);
  }
  for (std::size_t length = 2; length <= size; length *= 2) {
    const std::size_t half = length / 2;
    const std::size_t step = size / length;
    for (std::size_t b = 0; b < size; b += length) {
      for (std::size_t k = 0; k < half; ++k) {
        Complex32 w = twiddles_[k * step];
        if (!flag) w.im = -w.im;
        const Complex32 x = data[b + k + half];
        const Complex32 t{w.re * x.re - w.im * x.im, w.re * x.im + w.im * x.re};
        const Complex32 u = data[b + k];
        data[b + k + half] = {u.re - t.re, u.im - t.im};
        data[b + k] = {u.re + t.re, u.im + t.im};
      }
    }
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
  const std::size_t cells = partitions_ * stride;
  for (Spectra* s : {&history_left_, &history_right_, &impulse_left_, &impulse_right_}) {
    s->re.assign(cells, 0.0f);
    s->im.assign(cells, 0.0f);
  }
  for (std::size_t p = 0; p < partitions_; ++p) {
    scratch_.fill({});
    for (std::size_t j = 0; j < block; ++j) {
      const std::size_t t = p * block + j;
      scratch_[j] = {t < channel2.size() ? channel2[t] : 0.0f, t < channel1.size() ? channel1[t] : 0.0f};
    }
    fft_.transform(scratch_, false);
    split_spectra(scratch_, p, impulse_left_.re, impulse_left_.im, impulse_right_.re, impulse_right_.im);
  }
  scratch_.fill({});
}

void SynthReverb::process_block() {
  for (std::size_t j = 0; j < 2 * block; ++j) scratch_[j] = {window_right_[j], window_left_[j]};
  fft_.transform(scratch_, false);
  split_spectra(scratch_, slot_, history_left_.re, history_left_.im, history_right_.re, history_right_.im);

  acc_left_re_.fill(0.0f);
  acc_left_im_.fill(0.0f);
  acc_right_re_.fill(0.0f);
  acc_right_im_.fill(0.0f);
  for (std::uint64_t p = 0; p < partitions_; ++p) {
    const std::size_t q = ((partitions_ + slot_ - p) % partitions_) * stride;
    const std::size_t h = p * stride;
    multiply_accumulate(acc_left_re_.data(), acc_left_im_.data(), &history_left_.re[q], &history_left_.im[q],
                        &impulse_left_.re[h], &impulse_left_.im[h]);
    multiply_accumulate(acc_right_re_.data(), acc_right_im_.data(), &history_right_.re[q],
                        &history_right_.im[q], &impulse_right_.re[h], &impulse_right_.im[h]);
  }

  // Repack both spectra as the transform of (right + i left), using the conjugate symmetry of
  // real signals for the upper bins.
  for (std::size_t k = 0; k < bins; ++k) {
    scratch_[k] = {acc_right_re_[k] - acc_left_im_[k], acc_right_im_[k] + acc_left_re_[k]};
  }
  for (std::size_t k = 1; k < bins - 1; ++k) {
    scratch_[Fft::size - k] = {acc_right_re_[k] + acc_left_im_[k], acc_left_re_[k] - acc_right_im_[k]};
  }
  fft_.transform(scratch_, true);
  // Overlap-save: the first half of the circular result wraps around and is discarded.
  for (std::size_t j = 0; j < block; ++j) {
    output_left_[j] = scratch_[block + j].im / 1024.0f;
    output_right_[j] = scratch_[block + j].re / 1024.0f;
  }
  std::copy(window_left_.begin() + block, window_left_.end(), window_left_.begin());
  std::copy(window_right_.begin() + block, window_right_.end(), window_right_.begin());
  slot_ = (slot_ + 1) % partitions_;
}

void SynthReverb::clear() {
  for (Spectra* s : {&history_left_, &history_right_}) {
    std::fill(s->re.begin(), s->re.end(), 0.0f);
    std::fill(s->im.begin(), s->im.end(), 0.0f);
  }
  window_left_.fill(0.0f);
  window_right_.fill(0.0f);
  output_left_.fill(0.0f);
  output_right_.fill(0.0f);
}

}  // namespace portfolio
