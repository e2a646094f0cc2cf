/*
 * Tests the analysis pipeline from the FFT up. It compares the FFT with a direct DFT, and pins the
 * twiddle layout, the Blackman window and the clamping of the size and smoothing settings. It then
 * runs `SpectrumAnalysis` two ways. `AnalysisRun` pushes synthetic audio through the sample ring
 * into `fill_window` and `step` at 60 frames per second. The pin tests feed hand-built dB spectra
 * straight to `update`, to fix the band groups, beat threshold and decay constants.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "audio/analysis.hpp"
#include "audio/mixer.hpp"

namespace tessarin::audio {
namespace {

constexpr double pi = 3.141592653589793;

// A double-precision DFT is the reference. Taking `i*k % n` keeps each angle below 2π, which keeps
// it accurate. Both results are divided by n, so the 1e-4 bound scales with the signal.
TEST(Fft, MatchesADirectDft) {
  for (std::uint64_t n : {2u, 32u, 256u, 2048u}) {
    Fft fft(n);
    std::vector<float> re(n), im(n);
    std::uint32_t state = 9017;
    for (std::uint64_t i = 0; i < n; ++i) {
      // A linear congruential step that wraps mod 2^32. The top 24 bits divided by 2^24 give [0,
      // 1), which is shifted to [-0.5, 0.5).
      state = state * 1664525u + 1013904223u;
      re[i] = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
      im[i] = static_cast<float>(i % 7) * 0.1f - 0.3f;
    }
    std::vector<std::complex<double>> x(n);
    for (std::uint64_t i = 0; i < n; ++i) x[i] = {re[i], im[i]};
    fft.forward(re, im);
    double worst = 0.0;
    for (std::uint64_t k = 0; k < n; ++k) {
      std::complex<double> sum = 0.0;
      for (std::uint64_t i = 0; i < n; ++i) sum += x[i] * std::polar(1.0, -2.0 * pi * double(i * k % n) / double(n));
      worst = std::max(worst, std::abs(sum / double(n) - std::complex<double>(re[k], im[k]) / double(n)));
    }
    EXPECT_LT(worst, 1e-4) << "N = " << n;
  }
}

// N = 8 has stages 2, 4 and 8 with 1 + 2 + 4 = 7 complex twiddles, so 14 floats, each stored as
// (imaginary, real). Stage 4, k 1 is pair 2, at floats 4–5. Stage 8, k 1 is pair 4: float 8 holds
// −sin(π/4) = −√0.5.
TEST(Fft, TwiddlesAreStoredImaginaryFirstStageByStage) {
  Fft fft(8);
  const auto t = fft.twiddles();
  ASSERT_EQ(t.size(), 2u * 7u);
  EXPECT_FLOAT_EQ(t[1], 1.0f);                 // stage 2, k 0: real
  EXPECT_NEAR(t[2 * 2], -1.0f, 1e-6f);         // stage 4, k 1: e^(-iπ/2), imaginary −1
  EXPECT_NEAR(t[2 * 2 + 1], 0.0f, 1e-6f);
  EXPECT_NEAR(t[2 * 4], -std::sqrt(0.5f), 1e-6f);  // stage 8, k 1
}

TEST(Window, PeriodicBlackman) {
  const std::vector<float> w = blackman_window(8);
  EXPECT_NEAR(w[0], 0.0f, 1e-6f);
  EXPECT_NEAR(w[4], 1.0f, 1e-6f) << "periodic: the peak sits at N/2";
  EXPECT_NEAR(w[2], 0.34f, 1e-6f);
}

// Sizes become powers of two between 32 and 32768, and 1000 goes up to 1024. Smoothing is clamped
// to [0, 1], and NaN falls back to 0.8.
TEST(Settings, SizeAndSmoothing) {
  EXPECT_EQ(analysis_fft_size(2048), 2048u);
  EXPECT_EQ(analysis_fft_size(0), 32u);
  EXPECT_EQ(analysis_fft_size(1000), 1024u);
  EXPECT_EQ(analysis_fft_size(1u << 30), 32768u);
  EXPECT_EQ(analysis_smoothing(std::numeric_limits<float>::quiet_NaN()), 0.8f);
  EXPECT_EQ(analysis_smoothing(3.0f), 1.0f);
  EXPECT_EQ(analysis_smoothing(-1.0f), 0.0f);
}

// At 2048 and 48 kHz a bin spans 23.4375 Hz, and edges are in bins. The first band starts at 30
// Hz, and only bands 0 and 1 are under one bin wide.
TEST(Bands, NarrowAndWideAt48k) {
  const SpectrumAnalysis a = SpectrumAnalysis::make(2048, 48000.0f);
  ASSERT_EQ(a.band_edges.size(), 16u);
  for (int j = 0; j < 16; ++j) {
    const float width = a.band_edges[j].upper - a.band_edges[j].lower;
    EXPECT_EQ(width < 1.0f, j < 2) << "band " << j;
  }
  EXPECT_NEAR(a.band_edges[0].lower, 30.0f / 23.4375f, 1e-5f);
}

// −120 dB maps every band to 0 and −10 dB maps every band to 1, with no overshoot.
TEST(Bands, LevelMappingClamps) {
  SpectrumAnalysis a = SpectrumAnalysis::make(2048, 48000.0f);
  std::vector<float> db(1024, -120.0f);
  a.update(db, 0.016f);
  for (float b : a.bands) EXPECT_EQ(b, 0.0f);
  std::fill(db.begin(), db.end(), -10.0f);
  a.update(db, 0.016f);
  for (float b : a.bands) EXPECT_EQ(b, 1.0f);
  EXPECT_EQ(a.peak, 1.0f);
  EXPECT_EQ(a.level, 1.0f);
}

// Feeds `seconds` of a signal through the ring path at 60 frames per second.
struct AnalysisRun {
  AnalysisState state{2048, 0.8f, 48000.0f};
  RingEnds<float> ring = make_ring<float>(analysis_ring_capacity);
  std::uint64_t played = 0;

  template <typename Signal>
  void run(double seconds, Signal signal, bool sounding = true) {
    // Seconds are rounded to whole frames of 800 samples, because 48,000 / 60 = 800.
    const int frames = static_cast<int>(seconds * 60.0 + 0.5);
    std::vector<float> block(800);
    for (int f = 0; f < frames; ++f) {
      if (sounding) {
        // `played` keeps advancing across `run` calls, so a signal continues in phase from one run
        // to the next.
        for (float& s : block) s = signal(static_cast<double>(played++) / 48000.0);
        ring.producer.push_slice(block);
      }
      // While not sounding, nothing is pushed, but the window and step still run with `sounding`
      // false.
      state.fill_window(ring.consumer);
      state.step(48000.0f, sounding, played, 1.0f / 60.0f);
    }
  }
};

double band_centre(int j) { return (band_edges_hz[j] + band_edges_hz[j + 1]) / 2.0; }

TEST(Analysis, SineAtABandCentreLiftsThatBandOnly) {
  // Bands 3, 8 and 13 put a sine in the low, mid and high groups. Bands three or more away must
  // stay under 0.35.
  for (int j : {3, 8, 13}) {
    AnalysisRun r;
    const double f = band_centre(j);
    r.run(0.5, [f](double t) { return static_cast<float>(std::sin(2.0 * pi * f * t)); });
    const SpectrumAnalysis& a = r.state.analysis();
    EXPECT_TRUE(a.active);
    EXPECT_EQ(a.bands[j], 1.0f) << "band " << j;
    for (int far = 0; far < 16; ++far) {
      if (std::abs(far - j) >= 3) {
        EXPECT_LT(a.bands[far], 0.35f) << "band " << far << " with a sine in " << j;
      }
    }
    if (j == 8) {
      EXPECT_GT(a.mid, std::max(a.low, a.high));
    }
  }
}

// One second of silence is 60 frames. Mid must decay by exactly exp(−6), while the bands and every
// dB bin drop to zero and −∞.
TEST(Analysis, SilenceGivesZerosAndDecays) {
  AnalysisRun r;
  r.run(0.5, [](double t) { return static_cast<float>(std::sin(2.0 * pi * 1000.0 * t)); });
  const float mid = r.state.analysis().mid;
  ASSERT_GT(mid, 0.1f);
  r.run(1.0, [](double) { return 0.0f; }, false);
  const SpectrumAnalysis& a = r.state.analysis();
  EXPECT_FALSE(a.active);
  for (float b : a.bands) EXPECT_EQ(b, 0.0f);
  EXPECT_NEAR(a.mid, mid * std::exp(-6.0f), 1e-4f);
  for (float d : r.state.db()) EXPECT_EQ(d, -std::numeric_limits<float>::infinity());
}

// Digital silence while the output is sounding must read zero without firing a beat.
TEST(Analysis, PureSilenceWhileSoundingReadsZero) {
  AnalysisRun r;
  r.run(0.3, [](double) { return 0.0f; });
  for (float b : r.state.analysis().bands) EXPECT_EQ(b, 0.0f);
  EXPECT_EQ(r.state.analysis().beat, 0.0f);
  EXPECT_EQ(r.state.analysis().level, 0.0f);
}

// After half a second of silence, one frame of two tones fires the beat at 1. A steady tone adds
// no new onset.
TEST(Analysis, OnsetFiresTheBeatWhichHalvesIn100ms) {
  AnalysisRun r;
  r.run(0.5, [](double) { return 0.0f; });
  EXPECT_EQ(r.state.analysis().beat, 0.0f);
  r.run(1.0 / 60.0, [](double t) { return static_cast<float>(std::sin(2.0 * pi * 200.0 * t) + std::sin(2.0 * pi * 3000.0 * t)) * 0.5f; });
  EXPECT_EQ(r.state.analysis().beat, 1.0f);
  // Six frames of 1/60 s is 0.1 s: the pulse has halved (no new onset in a steady tone).
  r.run(0.1, [](double t) { return static_cast<float>(std::sin(2.0 * pi * 200.0 * t) + std::sin(2.0 * pi * 3000.0 * t)) * 0.5f; });
  EXPECT_NEAR(r.state.analysis().beat, 0.5f, 1e-3f);
}

TEST(Analysis, DtIsClampedAndNonFiniteSamplesDoNotPoison) {
  SpectrumAnalysis a = SpectrumAnalysis::make(2048, 48000.0f);
  a.beat = 1.0f;
  // A dt of 10 is clamped to 0.05 s, so the beat falls to 2^(−0.5). A negative dt is clamped to
  // zero and leaves the beat unchanged.
  a.update({}, 10.0f);
  EXPECT_NEAR(a.beat, std::exp2(-0.5f), 1e-6f) << "dt counts as at most 0.05 s";
  a.update({}, -1.0f);
  EXPECT_NEAR(a.beat, std::exp2(-0.5f), 1e-6f);
  AnalysisRun r;
  // NaN samples fill the first 10 ms (480 samples). No dB bin may come out as NaN.
  r.run(0.1, [](double t) { return t < 0.01 ? std::numeric_limits<float>::quiet_NaN() : 0.25f; });
  for (float d : r.state.db()) ASSERT_FALSE(std::isnan(d));
}

// A zero sample rate must not turn any band into NaN.
TEST(Analysis, ZeroRateIsHarmless) {
  SpectrumAnalysis a = SpectrumAnalysis::make(2048, 0.0f);
  std::vector<float> db(1024, -50.0f);
  a.update(db, 0.016f);
  for (float b : a.bands) EXPECT_FALSE(std::isnan(b));
}


namespace pins {

// A spectrum with every bin at `db` except `lit`, which reads full scale.
std::vector<float> spectrum(std::size_t lit = SIZE_MAX, float db = -200.0f) {
  // 1024 bins is N/2 at N = 2048. −200 dB sits below the −120 floor, and −30 dB reads as full
  // scale.
  std::vector<float> bins(1024, db);
  if (lit < bins.size()) bins[lit] = -30.0f;
  return bins;
}

// The bin at band j's centre, which lies in band j alone at N = 2048 and 48 kHz.
std::size_t centre_bin(const SpectrumAnalysis& a, int j) {
  // The midpoint of the band's bin edges, truncated to a bin index.
  return static_cast<std::size_t>((a.band_edges[j].lower + a.band_edges[j].upper) / 2.0f);
}

}  // namespace pins

// Each band lit alone moves only its group: low below 160 Hz (bands 0-3), mid to 2500 Hz
// (bands 4-10), high above; a group rises at 30/s toward the mean of its bands.
TEST(AnalysisPins, BandGroupsSplitAt160And2500Hz) {
  // Starts at band 2 because bands 0 and 1 are under one bin wide. Worked example for band 3 (low
  // group, four bands): rise = ¼ · (1 − e^(−1.5)) ≈ 0.194.
  for (int j = 2; j < 16; ++j) {
    SpectrumAnalysis a = SpectrumAnalysis::make(2048, 48000.0f);
    a.update(pins::spectrum(pins::centre_bin(a, j)), 0.05f);
    for (int k = 0; k < 16; ++k) ASSERT_EQ(a.bands[k], k == j ? 1.0f : 0.0f) << "band " << k << " lit " << j;
    const int group = j <= 3 ? 0 : j <= 10 ? 1 : 2;
    const float size = group == 0 ? 4.0f : group == 1 ? 7.0f : 5.0f;
    const float rise = (1.0f / size) * (1.0f - std::exp(-30.0f * 0.05f));
    EXPECT_NEAR(a.low, group == 0 ? rise : 0.0f, 1e-6f) << "band " << j;
    EXPECT_NEAR(a.mid, group == 1 ? rise : 0.0f, 1e-6f) << "band " << j;
    EXPECT_NEAR(a.high, group == 2 ? rise : 0.0f, 1e-6f) << "band " << j;
  }
}

// The beat fires when the flux exceeds 1.8 x the running mean + 0.4, then the mean follows the
// flux with a 1.2 s time constant.
TEST(AnalysisPins, BeatThresholdIsTheMeanFluxTimesOnePointEightPlusPointFour) {
  struct Case {
    float mean_flux;
    float flux;
    bool fires;
  };
  // The threshold is 1.8 · mean + 0.4. A mean of 0 gives 0.4, a mean of 2 gives 4.0 and a mean of
  // 5 gives 9.4, and each case sits 0.05 above or below it.
  const Case cases[] = {{0.0f, 0.45f, true}, {0.0f, 0.35f, false}, {2.0f, 4.05f, true}, {2.0f, 3.95f, false},
                        {5.0f, 9.45f, true}, {5.0f, 9.35f, false}};
  for (const Case& c : cases) {
    SpectrumAnalysis a = SpectrumAnalysis::make(2048, 48000.0f);
    a.peak = 1.0f;
    a.mean_flux = c.mean_flux;
    // Every band reads 1; each rose by flux / 16 since the last frame.
    a.previous.fill(1.0f - c.flux / 16.0f);
    a.update(pins::spectrum(SIZE_MAX, -30.0f), 0.05f);
    EXPECT_EQ(a.beat, c.fires ? 1.0f : 0.0f) << c.mean_flux << " " << c.flux;
    // The mean then moves toward the flux by 1 − e^(−dt/1.2).
    EXPECT_NEAR(a.mean_flux, c.mean_flux + (c.flux - c.mean_flux) * (1.0f - std::exp(-0.05f / 1.2f)), 1e-4f);
  }
}

// The level follows a rise at once and falls at 2/s; the peak falls toward 0.2 at 0.3/s.
TEST(AnalysisPins, LevelAndPeakDecay) {
  // The level rises to 1 at once. After 0.05 s and then 0.025 s of nothing it is e^(−2·0.075). The
  // peak eases from 1 toward 0.2.
  SpectrumAnalysis a = SpectrumAnalysis::make(2048, 48000.0f);
  a.update(pins::spectrum(SIZE_MAX, -30.0f), 0.05f);
  ASSERT_EQ(a.level, 1.0f);
  ASSERT_EQ(a.peak, 1.0f);
  a.update({}, 0.05f);
  EXPECT_NEAR(a.level, std::exp(-2.0f * 0.05f), 1e-6f);
  EXPECT_NEAR(a.peak, 1.0f + (0.2f - 1.0f) * (1.0f - std::exp(-0.3f * 0.05f)), 1e-6f);
  a.update({}, 0.025f);
  EXPECT_NEAR(a.level, std::exp(-2.0f * 0.075f), 1e-6f);
}

}  // namespace
}  // namespace tessarin::audio
