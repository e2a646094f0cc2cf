/*
 * Checks the FFT against a direct DFT and the reverb's convolution against direct convolution. It
 * also tests reverb clearing and the properties of the synth's impulse and decaying noise. Every
 * input comes from XorShift64Star with a fixed seed, so each run sees the same data. The reverb
 * tests feed samples one at a time through process and expect the convolved output to appear
 * exactly 512 samples late.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "classes/synth.hpp"
#include "classes/synth_reverb.hpp"

namespace portfolio {
namespace {

std::vector<float> random_signal(std::size_t n, XorShift64Star& random) {
  std::vector<float> x(n);
  // Maps each next() value x to 2x − 1.
  for (float& v : x) v = static_cast<float>(2.0 * random.next() - 1.0);
  return x;
}

TEST(SynthFft, MatchesTheDirectTransformInBothDirections) {
  XorShift64Star random{7};
  std::array<Complex32, Fft::size> data{};
  for (Complex32& c : data) c = {static_cast<float>(random.next() - 0.5), static_cast<float>(random.next() - 0.5)};
  const Fft fft;
  // flag = false is checked against exp(+2πi·jk/1024) and flag = true against exp(−2πi·jk/1024).
  for (const bool flag : {false, true}) {
    std::array<Complex32, Fft::size> out = data;
    fft.transform(out, flag);
    const double sign = flag ? -1.0 : 1.0;
    // Checks every 37th bin (0, 37, …, 999), 28 bins in all, to keep the O(N²) reference cheap.
    for (std::size_t k = 0; k < Fft::size; k += 37) {
      double re = 0.0, im = 0.0;
      for (std::size_t j = 0; j < Fft::size; ++j) {
        // Reducing j·k modulo the size keeps the angle below 2π, so the double-precision reference
        // does not lose accuracy at large products.
        const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>((j * k) % Fft::size) / 1024.0;
        re += data[j].re * std::cos(angle) - data[j].im * std::sin(angle);
        im += data[j].re * std::sin(angle) + data[j].im * std::cos(angle);
      }
      EXPECT_NEAR(out[k].re, re, 1e-4) << k;
      EXPECT_NEAR(out[k].im, im, 1e-4) << k;
    }
  }
}

// Neither direction normalises, so a round trip multiplies every value by 1024.
TEST(SynthFft, ForwardThenBackwardScalesBy1024) {
  XorShift64Star random{11};
  std::array<Complex32, Fft::size> data{};
  for (Complex32& c : data) c = {static_cast<float>(random.next()), static_cast<float>(random.next())};
  std::array<Complex32, Fft::size> out = data;
  const Fft fft;
  fft.transform(out, false);
  fft.transform(out, true);
  for (std::size_t i = 0; i < Fft::size; ++i) {
    EXPECT_NEAR(out[i].re, 1024.0f * data[i].re, 2e-3);
    EXPECT_NEAR(out[i].im, 1024.0f * data[i].im, 2e-3);
  }
}

TEST(SynthReverb, EqualsTheDirectConvolutionOfEachChannel) {
  XorShift64Star random{3};
  // Impulses of 2.5 and 1.4 partitions: the longer one decides the partition count.
  std::vector<float> h1 = random_signal(1280, random);
  std::vector<float> h2 = random_signal(700, random);
  // Scaling by 0.05 keeps the convolution sums small enough for the 1e-4 bound.
  for (std::size_t i = 0; i < h1.size(); ++i) h1[i] *= 0.05f;
  for (std::size_t i = 0; i < h2.size(); ++i) h2[i] *= 0.05f;
  const std::vector<float> x1 = random_signal(4000, random);
  const std::vector<float> x2 = random_signal(4000, random);
  SynthReverb reverb(h1, h2);
  EXPECT_EQ(reverb.partition_count(), 3u);
  std::vector<StereoSample> out;
  // 512 extra zero inputs flush the one-block latency.
  for (std::size_t i = 0; i < x1.size() + 512; ++i) {
    out.push_back(i < x1.size() ? reverb.process(x1[i], x2[i]) : reverb.process(0.0f, 0.0f));
  }
  double worst = 0.0;
  for (std::size_t t = 0; t < x1.size(); ++t) {
    double y1 = 0.0, y2 = 0.0;
    // Direct convolution in double, skipping taps beyond each impulse's length.
    for (std::size_t j = 0; j <= t; ++j) {
      if (t - j < h1.size()) y1 += static_cast<double>(x1[j]) * h1[t - j];
      if (t - j < h2.size()) y2 += static_cast<double>(x2[j]) * h2[t - j];
    }
    // Output sample t + 512 is compared with the reference at t.
    worst = std::max({worst, std::fabs(out[t + 512].left - y1), std::fabs(out[t + 512].right - y2)});
  }
  EXPECT_LT(worst, 1e-4);
  // The output must be exactly zero until the first block completes.
  for (std::size_t t = 0; t < 512; ++t) {
    EXPECT_EQ(out[t].left, 0.0f);
    EXPECT_EQ(out[t].right, 0.0f);
  }
}

TEST(SynthReverb, UnitImpulseReturnsTheImpulseOneBlockLater) {
  XorShift64Star state{synth_construction_seed};
  const auto impulse = synth_impulse(48000.0, state);
  // 76800 samples is 1.6 s at 48 kHz, which is 150 blocks of 512.
  ASSERT_EQ(impulse[0].size(), 76800u);
  SynthReverb reverb(impulse[0], impulse[1]);
  EXPECT_EQ(reverb.partition_count(), 150u);
  double worst = 0.0;
  for (std::size_t i = 0; i < impulse[0].size() + 512; ++i) {
    const float in = i == 0 ? 1.0f : 0.0f;
    const StereoSample out = reverb.process(in, in);
    const float want_left = i >= 512 ? impulse[0][i - 512] : 0.0f;
    const float want_right = i >= 512 ? impulse[1][i - 512] : 0.0f;
    worst = std::max({worst, static_cast<double>(std::fabs(out.left - want_left)),
                      static_cast<double>(std::fabs(out.right - want_right))});
  }
  // The bound is much tighter than in the random test, because a unit input makes each output a
  // single product.
  EXPECT_LT(worst, 1e-7);
}

TEST(SynthReverb, ClearForgetsTheTail) {
  const std::vector<float> h(2000, 0.01f);
  SynthReverb reverb(h, h);
  // 700 inputs exceed one 512-sample block, so tail state exists before clear is called.
  for (int i = 0; i < 700; ++i) reverb.process(1.0f, -1.0f);
  reverb.clear();
  // 4000 samples exceed the 2000-tap impulse plus the 512 latency, so any leftover tail would
  // show.
  for (int i = 0; i < 4000; ++i) {
    const StereoSample out = reverb.process(0.0f, 0.0f);
    ASSERT_EQ(out.left, 0.0f);
    ASSERT_EQ(out.right, 0.0f);
  }
}

TEST(SynthImpulse, LengthPartitionsAndLevelFollowTheRate) {
  struct Case {
    double rate;
    std::size_t samples;
    std::uint64_t partitions;
  };
  // The length is 1.6 s at each rate: 70560 at 44.1 kHz and 35280 at 22.05 kHz. The partition
  // count is ceil(length / 512): 137.8 rounds up to 138 and 68.9 to 69.
  for (const Case c : {Case{48000.0, 76800, 150}, Case{44100.0, 70560, 138}, Case{22050.0, 35280, 69}}) {
    SCOPED_TRACE(c.rate);
    XorShift64Star state{synth_construction_seed};
    const auto impulse = synth_impulse(c.rate, state);
    ASSERT_EQ(impulse[0].size(), c.samples);
    ASSERT_EQ(impulse[1].size(), c.samples);
    // The two channels must differ.
    EXPECT_NE(impulse[0], impulse[1]);
    double sum = 0.0;
    for (const auto& channel : impulse) {
      for (const float x : channel) sum += static_cast<double>(x) * x;
    }
    // The RMS level must scale as 44100 / rate. At 48 kHz that is about 0.001148.
    EXPECT_NEAR(std::sqrt(sum / (2.0 * c.samples)), 0.00125 * 44100.0 / c.rate, 1e-6 * 0.00125);
    EXPECT_EQ(SynthReverb(impulse[0], impulse[1]).partition_count(), c.partitions);
  }
}

TEST(SynthImpulse, DecaysAsACube) {
  XorShift64Star state{5};
  const std::vector<float> noise = decaying_noise(1000, state);
  double early = 0.0, late = 0.0;
  // Compares the mean absolute size of the first 100 samples with samples 800 to 899.
  for (std::size_t i = 0; i < 100; ++i) early += std::fabs(noise[i]);
  for (std::size_t i = 800; i < 900; ++i) late += std::fabs(noise[i]);
  EXPECT_LT(late, early * 0.05);  // (0.15 / 0.95)^3 on average
  // The last sample must be essentially zero.
  EXPECT_LE(std::fabs(noise[999]), 1e-9f + 1e-9f);
}

}  // namespace
}  // namespace portfolio
