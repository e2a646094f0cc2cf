/*
 * Checks the synth's numeric parts: the 64-bit random generator's unit draws, the cycle-based
 * sine, biquad shapes measured by running the filter, and the compressor's steady gain and time
 * constants.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "classes/synth_dsp.hpp"

namespace portfolio {
namespace {

// Each draw is a 53-bit integer scaled by 2^-53, so it lies in [0, 1); the mean of 100000 draws
// must be within 0.005 of one half.
TEST(SynthRandom, DrawsAreTheTop53BitsOfTheScrambledState) {
  // Integers of the first three draws from the construction seed, worked out independently.
  XorShift64Star random{synth_construction_seed};
  for (const double expected : {7586311925061751.0, 5032259814484254.0, 7816449266645130.0}) {
    EXPECT_EQ(random.next(), expected * 0x1.0p-53);
  }
  double lowest = 1.0, highest = 0.0, sum = 0.0;
  for (int i = 0; i < 100000; ++i) {
    const double u = random.next();
    lowest = std::min(lowest, u);
    highest = std::max(highest, u);
    sum += u;
  }
  EXPECT_GE(lowest, 0.0);
  EXPECT_LT(highest, 1.0);
  EXPECT_NEAR(sum / 100000.0, 0.5, 0.005);
}

// sin_cycles takes its phase in turns, so phase 0.25 matches sin(π/2); 100001 points over one
// cycle must stay within 2e-7.
TEST(SynthSine, MatchesTheLibrarySineOverTheCycle) {
  float worst = 0.0f;
  for (int i = 0; i <= 100000; ++i) {
    const float phase = static_cast<float>(i) / 100000.0f;
    const float expected = static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(phase)));
    worst = std::max(worst, std::fabs(sin_cycles(phase) - expected));
  }
  EXPECT_LT(worst, 2e-7f);
}

// Gain of the running filter: the steady amplitude of a sine (or of a constant, at 0 Hz).
double measured_gain(Biquad filter, double frequency, double rate) {
  // The filter is taken by value, so each measurement starts from its state on entry; 40000
  // samples let the transient settle before the peak of the next 8000 is kept.
  double largest = 0.0;
  const int settle = 40000;
  for (int i = 0; i < settle + 8000; ++i) {
    const double x = frequency == 0.0 ? 1.0 : std::sin(2.0 * std::numbers::pi * frequency * i / rate);
    const float y = filter.process(static_cast<float>(x));
    if (i >= settle) largest = std::max(largest, std::fabs(static_cast<double>(y)));
  }
  return largest;
}

// A low-pass passes 1 at 0 Hz while band- and high-passes pass 0; at the cutoff the low- and
// high-pass gain equals Q, as in 2.1185 / 2 = 1.05925, and the band-pass peak is 1.
struct BiquadCase {
  const char* name;
  BiquadShape shape;
  double frequency;
  double divisor;  // 2Q
  double dc_gain;
  double cutoff_gain;
};

TEST(SynthBiquad, MagnitudeAtDcAndAtTheCutoff) {
  const BiquadCase cases[] = {
      {"hiss band-pass", BiquadShape::band_pass, 2500.0, 1.2, 0.0, 1.0},
      {"music low-pass", BiquadShape::low_pass, 6000.0, 2.1185074503545778, 1.0, 1.0592537},
      {"snare band-pass", BiquadShape::band_pass, 1700.0, 1.6, 0.0, 1.0},
      {"hat high-pass", BiquadShape::high_pass, 7500.0, 2.19295639228637, 0.0, 1.0964782},
      {"noise low-pass", BiquadShape::low_pass, 3000.0, 2.19295639228637, 1.0, 1.0964782},
      {"tick band-pass", BiquadShape::band_pass, 5200.0, 2.8, 0.0, 1.0},
      {"bass low-pass", BiquadShape::low_pass, 420.0, 2.2440369086039267, 1.0, 1.1220185},
  };
  // The same cutoffs are checked at both common sample rates.
  for (const double rate : {44100.0, 48000.0}) {
    for (const BiquadCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << rate);
      Biquad filter;
      filter.set_coefficients(c.shape, c.frequency, rate, c.divisor);
      EXPECT_NEAR(measured_gain(filter, 0.0, rate), c.dc_gain, 1e-4);
      EXPECT_NEAR(measured_gain(filter, c.frequency, rate), c.cutoff_gain, 2e-3);
    }
  }
}

// set_coefficients leaves z1 and z2 alone, so a cutoff change mid-stream carries the filter's
// history over.
TEST(SynthBiquad, NewCoefficientsKeepTheState) {
  Biquad filter;
  filter.set_coefficients(BiquadShape::low_pass, 6000.0, 48000.0, 2.0);
  for (int i = 0; i < 10; ++i) filter.process(1.0f);
  const float z1 = filter.z1;
  const float z2 = filter.z2;
  filter.set_coefficients(BiquadShape::low_pass, 3000.0, 48000.0, 2.0);
  EXPECT_EQ(filter.z1, z1);
  EXPECT_EQ(filter.z2, z2);
}

TEST(SynthCompressor, SteadyGainAboveTheThreshold) {
  struct Case {
    float over_db;
    float expected_change_db;  // slope (1/3 - 1) over the soft knee of 30 dB
  };
  // The expected values fit a knee that starts at the threshold: 15 dB over gives -2/3 × 15² / 60
  // = -2.5, and 40 dB gives -2/3 × (40 - 15) = -50/3.
  for (const Case c : {Case{-6.0f, 0.0f}, Case{15.0f, -2.5f}, Case{40.0f, -50.0f / 3.0f}}) {
    SCOPED_TRACE(c.over_db);
    SynthCompressor compressor;
    // Each coefficient is the one-pole factor exp(-1 / (time × rate)): 3 ms for the attack and 250
    // ms for the release at 48 kHz.
    compressor.attack = static_cast<float>(std::exp(-1.0 / (0.003 * 48000.0)));
    compressor.release = static_cast<float>(std::exp(-1.0 / (0.25 * 48000.0)));
    const float peak = std::pow(10.0f, (compressor.threshold + c.over_db) / 20.0f);
    float gain = 1.0f;
    // One second of constant peak lets change settle; gain is then 10^(change / 20).
    for (int i = 0; i < 48000; ++i) gain = compressor.process(peak);
    EXPECT_NEAR(compressor.change, c.expected_change_db, 1e-3);
    EXPECT_NEAR(gain, std::pow(10.0f, c.expected_change_db / 20.0f), 1e-4);
  }
}

TEST(SynthCompressor, AttacksFastAndReleasesSlowly) {
  SynthCompressor compressor;
  compressor.attack = static_cast<float>(std::exp(-1.0 / (0.003 * 48000.0)));
  compressor.release = static_cast<float>(std::exp(-1.0 / (0.25 * 48000.0)));
  // A peak of 1.0 has a target of target_change(18), and after one time constant change has
  // covered 1 - 1/e of it.
  for (int i = 0; i < 144; ++i) compressor.process(1.0f);  // 3 ms: one attack time constant
  EXPECT_NEAR(compressor.change / compressor.target_change(18.0f), 1.0 - std::exp(-1.0), 0.01);
  const float held = compressor.change;
  for (int i = 0; i < 144; ++i) compressor.process(0.0f);
  // Release decays change by exp(-144 / 12000), since 250 ms is 12000 samples.
  EXPECT_NEAR(compressor.change / held, std::exp(-144.0 / 12000.0), 0.001);
}

}  // namespace
}  // namespace portfolio
