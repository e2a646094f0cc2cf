// Small signal-processing pieces of the synth: its random generator, the biquad filter with its
// designs, a sine over cycles, and the stereo-linked compressor's gain computer.
// Everything here is plain value code with no allocation; safe on the audio thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace portfolio {

// xorshift64*: one draw advances the state and yields a double in [0, 1) from its top 53 bits.
struct XorShift64Star {
  std::uint64_t state = 0;

  double next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<double>((state * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
  }
};

// Seed of the generator used while building the synth's tables, and of its run-time generator.
inline constexpr std::uint64_t synth_construction_seed = 0x5eedcaff;
inline constexpr std::uint64_t synth_runtime_seed = 0xb1a2a77;

enum class BiquadShape : std::uint8_t { band_pass = 0, high_pass = 1, low_pass = 2 };

// Transposed direct form II with coefficients normalised by a0.
struct Biquad {
  float a1 = 0.0f;
  float a2 = 0.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;
  float b0 = 0.0f;
  float z1 = 0.0f;
  float z2 = 0.0f;

  float process(float x) {
    const float y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }

  // Replaces the coefficients and keeps the state. alpha = sin(omega) / alpha_divisor, that is
  // alpha_divisor = 2Q; the band-pass has unit gain at its centre. frequency is used as given
  // (callers clamp it); the design runs in double and is stored as float.
  void set_coefficients(BiquadShape shape, double frequency, double rate, double alpha_divisor) {
    const double omega = 2.0 * std::numbers::pi * frequency / rate;
    const double cos_w = std::cos(omega);
    const double alpha = std::sin(omega) / alpha_divisor;
    const double a0 = 1.0 + alpha;
    switch (shape) {
      case BiquadShape::band_pass:
        b0 = static_cast<float>(alpha / a0);
        b1 = 0.0f;
        b2 = static_cast<float>(-alpha / a0);
        break;
      case BiquadShape::high_pass:
        b0 = b2 = static_cast<float>((1.0 + cos_w) / 2.0 / a0);
        b1 = static_cast<float>(-(1.0 + cos_w) / a0);
        break;
      case BiquadShape::low_pass:
        b0 = b2 = static_cast<float>((1.0 - cos_w) / 2.0 / a0);
        b1 = static_cast<float>((1.0 - cos_w) / a0);
        break;
    }
    a1 = static_cast<float>(-2.0 * cos_w / a0);
    a2 = static_cast<float>((1.0 - alpha) / a0);
  }
};

// x - floor(x). A phase plus its step stays below 2, where the result is x or x - 1 exactly; the
// common case is a compare, not a library call or two conversions.
inline float frac(float x) {
  if (x >= 0.0f && x < 1.0f) return x;
  if (x >= 1.0f && x < 2.0f) return x - 1.0f;
  return x - std::floor(x);
}

// sin(z * pi / 2) for z in [-1, 1]: the odd polynomial both sin_cycles forms share.
template <typename T>
inline T sin_quarter_wave(T z) {
  const T z2 = z * z;
  constexpr float c1 = 1.5707963267948966f;
  constexpr float c3 = -0.6459640975062462f;
  constexpr float c5 = 0.07969262624616703f;
  constexpr float c7 = -0.004681754135318687f;
  constexpr float c9 = 0.00016044118478735982f;
  constexpr float c11 = -3.598843235212085e-06f;
  return z * (c1 + z2 * (c3 + z2 * (c5 + z2 * (c7 + z2 * (c9 + z2 * c11)))));
}

// sin(2 pi phase) for a phase in cycles, |phase| < 2^22. A fold to a quarter wave and an odd polynomial (Taylor to
// degree 11 of sin(pi z / 2), error below 6e-8), several times cheaper than the library's sinf;
// the pads call it four times per sample.
inline float sin_cycles(float phase) {
  const float half = std::copysign(0.5f, phase);
  float x = phase - static_cast<float>(static_cast<std::int32_t>(phase + half));  // ~[-0.5, 0.5]
  const float folded = std::copysign(0.5f, x) - x;     // mirror about +-0.25
  x = std::fabs(x) > 0.25f ? folded : x;               // [-0.25, 0.25]
  const float z = 4.0f * x;                            // [-1, 1], a quarter wave
  return sin_quarter_wave(z);
}

// Four lanes of floats, for the pad's three partials and its tremolo.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

// sin_cycles on four non-negative phases below 2^22, lane by lane the same operations (and the same
// results) as the scalar form.
inline Float4 sin_cycles(Float4 phase) {
  const Int4 sign_bit = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
  const Float4 rounded = __builtin_convertvector(__builtin_convertvector(phase + 0.5f, Int4), Float4);
  Float4 x = phase - rounded;
  const Int4 bits = reinterpret_cast<Int4>(x);
  const Float4 signed_half = reinterpret_cast<Float4>((bits & sign_bit) | reinterpret_cast<Int4>(Float4{} + 0.5f));
  const Float4 folded = signed_half - x;
  const Float4 magnitude = reinterpret_cast<Float4>(bits & ~sign_bit);
  const Int4 outer = magnitude > 0.25f;
  x = reinterpret_cast<Float4>((outer & reinterpret_cast<Int4>(folded)) | (~outer & bits));
  const Float4 z = 4.0f * x;
  return sin_quarter_wave(z);
}

// frac on four non-negative values below 2^23.
inline Float4 frac(Float4 x) { return x - __builtin_convertvector(__builtin_convertvector(x, Int4), Float4); }

// frac on four values in [0, 2): the same result as frac with a shorter dependency chain, which
// matters because the phases carry from sample to sample.
inline Float4 frac_below_two(Float4 x) {
  const Int4 wrapped = x >= 1.0f;
  return x - reinterpret_cast<Float4>(wrapped & reinterpret_cast<Int4>(Float4{} + 1.0f));
}

// Feed-forward compressor with a soft knee, driven by the louder channel's peak in dB. Levels and
// the gain change are in dB; the coefficients are one-pole smoothing factors per sample.
struct SynthCompressor {
  float attack = 0.0f;
  float knee = 30.0f;
  float makeup = 1.2823305f;
  float ratio = 3.0f;
  float change = 0.0f;
  float release = 0.0f;
  float threshold = -18.0f;

  // Steady-state gain change in dB for a level `over` dB above the threshold.
  float target_change(float over) const {
    if (over <= 0.0f) return 0.0f;
    const float slope = 1.0f / ratio - 1.0f;
    if (over < knee) return slope * over * over / (2.0f * knee);
    return slope * (over - knee / 2.0f);
  }

  // One sample: returns the linear gain (without makeup) for this peak.
  float process(float peak) {
    // 20 log10 and 10^(x/20) through base 2, which the library computes faster.
    constexpr float db_per_octave = 6.020599913279624f;  // 20 log10(2)
    const float over = db_per_octave * std::log2(std::fmax(peak, 1e-6f)) - threshold;
    const float g = target_change(over);
    const float coefficient = g < change ? attack : release;
    change = g + (change - g) * coefficient;
    return std::exp2(change / db_per_octave);
  }
};

}  // namespace portfolio
