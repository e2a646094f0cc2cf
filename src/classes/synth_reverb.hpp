// The synth's reverb: a stereo impulse convolved by uniformly partitioned overlap-save FFT
// convolution (512-sample partitions, 1024-point transforms, both channels packed into one
// complex transform as real and imaginary parts), and the radix-2 FFT it uses.
// Everything is allocated by the constructor; process and process_block allocate nothing and
// run on the audio thread. The output lags the input by one block of 512 samples and equals the
// linear convolution of each send with its impulse channel (to float rounding; the partition sums
// are grouped as the newest partition plus a tail computed ahead).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "classes/synth_dsp.hpp"

namespace portfolio {

struct Complex32 {
  float re = 0.0f;
  float im = 0.0f;
};

// In-place radix-2 transform of 1024 complex points, unscaled. flag false uses the exponent
// +2 pi i jk / 1024, flag true the exponent -2 pi i jk / 1024. Decimation in time after a
// bit-reversal permutation; from the second stage on, two butterflies run side by side in one
// four-lane vector, with each stage's twiddles laid out for that in both directions.
class Fft {
 public:
  static constexpr std::size_t size = 1024;

  Fft();
  void transform(std::span<Complex32, size> data, bool flag) const;

 private:
  // Per direction and per stage of length 4..1024, pairs of twiddles w_k, w_k+1 as
  // {re, re, re', re'} and {-im, im, -im', im'}, stage after stage.
  struct TwiddlePair {
    Float4 re;
    Float4 im;
  };
  static constexpr std::size_t pair_count = size / 2 - 1;

  std::array<std::uint16_t, size> bit_reversal_{};
  std::array<Complex32, size / 2> twiddles_{};  // exp(-2 pi i k / 1024)
  std::array<std::array<TwiddlePair, pair_count>, 2> pairs_{};  // [flag]
};

// n samples of (1 - i/n)^3 x (2u - 1), one draw of `state` each.
std::vector<float> decaying_noise(std::uint64_t n, XorShift64Star& state);

struct StereoSample {
  float left = 0.0f;
  float right = 0.0f;
};

class SynthReverb {
 public:
  static constexpr std::size_t block = 512;
  static constexpr std::size_t bins = 513;
  // A spectrum is kept as a real and an imaginary row, each padded with zero bins to a multiple of
  // 16 so that the multiply-accumulate runs over whole vector lanes. One partition (or history
  // slot) is the four rows left re, left im, right re, right im, contiguous.
  static constexpr std::size_t stride = 528;
  static constexpr std::size_t partition_floats = 4 * stride;

  // channel1 is the left impulse, channel2 the right.
  SynthReverb(std::span<const float> channel1, std::span<const float> channel2);

  // Writes one send sample per channel at the current position and returns the reverb output
  // at that position; every 512 samples the block is convolved.
  StereoSample process(float send_left, float send_right) {
    window_left_[block + position_] = send_left;
    window_right_[block + position_] = send_right;
    const StereoSample out{output_left_[position_], output_right_[position_]};
    if (++position_ == block) {
      position_ = 0;
      process_block();
    }
    return out;
  }

  void process_block();

  // Zeroes the histories, the windows and the output blocks (position and slot stay).
  void clear();

  std::uint64_t partition_count() const { return partitions_; }

 private:
  Fft fft_;
  std::array<float, partition_floats> accumulator_{};  // left re, left im, right re, right im
  static constexpr std::size_t sweep_blocks = 4;  // blocks served by one sweep over the impulse
  // tails_[j - 1]: the partition sum over p >= 1 of the block j after the last sweep, so far.
  std::array<std::array<float, partition_floats>, sweep_blocks> tails_{};
  std::uint64_t phase_ = 0;  // blocks since the last sweep
  // Input spectra of the last K blocks. Slots are filled in decreasing order, so that the block
  // p back lies at slot (current + p) mod K and one pass reads both arrays forwards.
  std::vector<float> history_;
  std::vector<float> impulse_;  // partition p at p x partition_floats
  std::array<float, 2 * block> window_left_{}, window_right_{};
  std::array<float, block> output_left_{}, output_right_{};
  std::array<Complex32, Fft::size> scratch_{};
  std::uint64_t position_ = 0;
  std::uint64_t slot_ = 0;  // history slot of the newest block
  std::uint64_t partitions_ = 1;
};

}  // namespace portfolio
