// The synth's reverb: a stereo impulse convolved by uniformly partitioned overlap-save FFT
// convolution (512-sample partitions, 1024-point transforms, both channels packed into one
// complex transform as real and imaginary parts), and the radix-2 FFT it uses.
// Everything is allocated by the constructor; process and process_block allocate nothing and
// run on the audio thread. The output lags the input by one block of 512 samples.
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
// +2 pi i jk / 1024, flag true the exponent -2 pi i jk / 1024.
class Fft {
 public:
  static constexpr std::size_t size = 1024;

  Fft();
  void transform(std::span<Complex32, size> data, bool flag) const;

 private:
  std::array<std::uint16_t, size> bit_reversal_{};
  std::array<Complex32, size / 2> twiddles_{};  // exp(-2 pi i k / 1024)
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
  // Spectra are kept as separate real and imaginary rows, each padded with zero bins to a
  // multiple of 16 so that the multiply-accumulate runs over whole vector lanes.
  static constexpr std::size_t stride = 528;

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
  struct Spectra {  // `rows` rows of `stride` bins
    std::vector<float> re;
    std::vector<float> im;
  };

  Fft fft_;
  std::array<float, stride> acc_left_re_{}, acc_left_im_{}, acc_right_re_{}, acc_right_im_{};
  Spectra history_left_, history_right_;
  Spectra impulse_left_, impulse_right_;
  std::array<float, 2 * block> window_left_{}, window_right_{};
  std::array<float, block> output_left_{}, output_right_{};
  std::array<Complex32, Fft::size> scratch_{};
  std::uint64_t position_ = 0;
  std::uint64_t slot_ = 0;
  std::uint64_t partitions_ = 1;
};

}  // namespace portfolio
