// Band reduction of a dB spectrum, and the per-frame analysis step over the played samples.
#include "audio/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessarin::audio {

namespace {

// Maps dB linearly onto 0..1, with -100 dB at 0 and -30 dB at 1, so -65 dB reads 0.5; NaN reads 0,
// and the -infinity of a silent bin clamps to 0.
float level_of(float db) {
  const float v = (db + 100.0f) / 70.0f;
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// A bin position as an index in [0, count]; NaN and infinities land on an end, never in a cast.
std::size_t bin_index(float position, std::size_t count) {
  if (!(position > 0.0f)) return 0;
  if (position >= static_cast<float>(count)) return count;
  return static_cast<std::size_t>(position);
}

// The arithmetic mean of the two edges, e.g. 37.2 Hz for band 0; it is used only to sort bands
// into the low, mid and high groups.
float band_centre_hz(int j) { return (band_edges_hz[j] + band_edges_hz[j + 1]) * 0.5f; }

}  // namespace

SpectrumAnalysis SpectrumAnalysis::make(std::uint64_t fft_size, float rate) {
  SpectrumAnalysis a;
  a.fft_size = fft_size;
  a.rate = rate;
  // At 48000 Hz and N = 2048 a bin is 23.4375 Hz wide, so band 0 spans bins 1.28 to 1.895. A rate
  // of 0 makes every edge infinite; update then finds those bands empty and reads 0.
  const float bin_hz = rate / static_cast<float>(fft_size);
  a.band_edges.reserve(band_count);
  for (int k = 0; k < band_count; ++k) {
    a.band_edges.push_back({.upper = band_edges_hz[k + 1] / bin_hz, .lower = band_edges_hz[k] / bin_hz});
  }
  return a;
}

void SpectrumAnalysis::update(std::span<const float> db, float dt) {
  const std::size_t m = db.size();
  std::array<float, band_count> raw{};
  if (m > 0) {
    for (int j = 0; j < band_count && j < static_cast<int>(band_edges.size()); ++j) {
      const BandEdge e = band_edges[j];
      // A band narrower than one bin would cover zero or one bin, so it interpolates between the
      // bins nearest its centre. Subtracting 0.5 puts bin i's centre at i; band 0 above gives p =
      // 1.088, blending bins 1 and 2 at 0.088.
      if (e.upper - e.lower < 1.0f) {
        const float p = (e.upper + e.lower) * 0.5f - 0.5f;
        const std::size_t i0 = std::min(bin_index(std::floor(p), m), m - 1);
        const std::size_t i1 = std::min(i0 + 1, m - 1);
        const float f = std::clamp(p - static_cast<float>(i0), 0.0f, 1.0f);
        const float a = level_of(db[i0]);
        raw[j] = a + (level_of(db[i1]) - a) * (std::isnan(f) ? 0.0f : f);
      } else {
        // A wider band takes its loudest bin in [floor(lower), ceil(upper)), clamped to the M
        // bins.
        const std::size_t lo = bin_index(std::floor(e.lower), m);
        const std::size_t hi = bin_index(std::ceil(e.upper), m);
        float best = 0.0f;
        for (std::size_t i = lo; i < hi; ++i) best = std::max(best, level_of(db[i]));
        raw[j] = best;
      }
    }
  }
  // A long frame counts as 50 ms at most, so one stall cannot collapse the decays below.
  const float t = std::isnan(dt) ? 0.0f : std::clamp(dt, 0.0f, 0.05f);

  float loudest = 0.0f;
  for (float r : raw) loudest = std::max(loudest, r);
  // The peak jumps up at once but falls back over about 3.3 s toward the loudest band, never below
  // 0.2. Normalising therefore lifts quiet audio at most fivefold.
  if (loudest > peak) {
    peak = loudest;
  } else {
    peak += (std::max(loudest, 0.2f) - peak) * (1.0f - std::exp(-0.3f * t));
  }

  std::array<float, band_count> normalised{};
  float flux = 0.0f;
  for (int j = 0; j < band_count; ++j) {
    normalised[j] = std::clamp(raw[j] / std::max(peak, 0.05f), 0.0f, 1.0f);
    // Spectral flux is the sum of the per-band rises since the last frame; falls are ignored.
    flux += std::max(normalised[j] - previous[j], 0.0f);
  }

  // A one-pole follower that rises at 30/s and falls at 6/s, so at dt = 16 ms it closes 38% of a
  // rise but 9% of a fall.
  auto follow = [t](float& value, float target) {
    const float a = target > value ? 30.0f : 6.0f;
    value += (target - value) * (1.0f - std::exp(-a * t));
  };
  float sums[3] = {0.0f, 0.0f, 0.0f};
  int counts[3] = {0, 0, 0};
  for (int j = 0; j < band_count; ++j) {
    const float c = band_centre_hz(j);
    // With these edges bands 0–3 are low, 4–10 mid and 11–15 high, giving counts of 4, 7 and 5.
    const int group = c < 160.0f ? 0 : (c < 2500.0f ? 1 : 2);
    sums[group] += normalised[j];
    ++counts[group];
  }
  follow(low, counts[0] ? sums[0] / static_cast<float>(counts[0]) : 0.0f);
  follow(mid, counts[1] ? sums[1] / static_cast<float>(counts[1]) : 0.0f);
  follow(high, counts[2] ? sums[2] / static_cast<float>(counts[2]) : 0.0f);

  float mean = 0.0f;
  for (float v : normalised) mean += v;
  mean /= static_cast<float>(band_count);
  if (mean > level) {
    level = mean;
  } else {
    level += (mean - level) * (1.0f - std::exp(-2.0f * t));
  }

  // The pulse halves every 0.1 s and restarts at 1 when flux beats 1.8 times its running mean plus
  // 0.4, e.g. 0.76 when the mean is 0.2.
  beat *= std::exp2(-t / 0.1f);
  if (flux > 1.8f * mean_flux + 0.4f) beat = 1.0f;
  // The mean follows flux over 1.2 s and is updated after the test, so an onset's own flux does
  // not raise the threshold it was compared with.
  mean_flux += (flux - mean_flux) * (1.0f - std::exp(-t / 1.2f));

  // With an empty spectrum normalised is all zeros, so bands drop to 0 at once while the
  // followers, level and beat decay.
  previous = normalised;
  bands = normalised;
}

// Members initialise in declaration order with fft_ first, which lets every buffer size itself
// from fft_.size().
AnalysisState::AnalysisState(std::uint64_t configured_size, float smoothing, float rate)
    : fft_(analysis_fft_size(configured_size)),
      real_(fft_.size(), 0.0f),
      imag_(fft_.size(), 0.0f),
      smoothed_(fft_.size() / 2, 0.0f),
      window_(blackman_window(fft_.size())),
      smoothing_(analysis_smoothing(smoothing)),
      circular_(fft_.size(), 0.0f),
      scratch_(65536, 0.0f),
      db_(fft_.size() / 2, -std::numeric_limits<float>::infinity()),
      ordered_(fft_.size(), 0.0f),
      analysis_rate_(rate),
      analysis_(SpectrumAnalysis::make(fft_.size(), rate)) {}

// Drains until the ring is empty, at most 65,536 samples per pop. When more than N samples arrive
// only the last N survive, and write_index_ stays on the oldest, the next slot to overwrite.
void AnalysisState::fill_window(RingConsumer<float>& ring) {
  const std::size_t n = circular_.size();
  for (;;) {
    const std::uint64_t taken = ring.pop_slice(scratch_);
    if (taken == 0) break;
    for (std::uint64_t i = 0; i < taken; ++i) {
      circular_[write_index_] = scratch_[i];
      write_index_ = write_index_ + 1 == n ? 0 : write_index_ + 1;
    }
  }
}

void AnalysisState::step(float output_rate, bool sounding, std::uint64_t source_frames, float dt) {
  // Rebuilding through make replaces the whole SpectrumAnalysis, so previous, peak, beat and the
  // followers restart from their defaults.
  if (std::fabs(output_rate - analysis_rate_) > 0.5f) {
    analysis_rate_ = output_rate;
    analysis_ = SpectrumAnalysis::make(fft_.size(), output_rate);
  }
  const std::size_t n = circular_.size();
  if (sounding) {
    // Unrolls the window oldest first: with N = 8 and write index 3, ordered holds circular[3..7]
    // and then circular[0..2].
    const std::size_t w = write_index_;
    std::copy(circular_.begin() + static_cast<std::ptrdiff_t>(w), circular_.end(), ordered_.begin());
    std::copy(circular_.begin(), circular_.begin() + static_cast<std::ptrdiff_t>(w),
              ordered_.begin() + static_cast<std::ptrdiff_t>(n - w));
    for (std::size_t i = 0; i < n; ++i) {
      // A non-finite sample from a faulty source would poison the smoothed spectrum for good.
      const float x = std::isfinite(ordered_[i]) ? ordered_[i] : 0.0f;
      real_[i] = x * window_[i];
      imag_[i] = 0.0f;
    }
    fft_.forward(real_, imag_);
    const float k = smoothing_;
    const float inv_n = 1.0f / static_cast<float>(n);
    for (std::size_t i = 0; i < n / 2; ++i) {
      // Dividing by N keeps magnitudes independent of the FFT size. Smoothing keeps a fraction k
      // of the old value, so 0.8 lets each frame add 20%, and k = 1 freezes the spectrum.
      const float magnitude = std::sqrt(real_[i] * real_[i] + imag_[i] * imag_[i]) * inv_n;
      smoothed_[i] = (1.0f - k) * magnitude + k * smoothed_[i];
      // The 1e-12 floor reads silence as -240 dB rather than -infinity.
      db_[i] = 20.0f * std::log10(std::max(smoothed_[i], 1e-12f));
    }
    analysis_.update(db_, dt);
    analysis_.active = true;
  } else {
    // smoothed_ is kept, so the next sounding frame blends with the spectrum from before the
    // silence.
    analysis_.update({}, dt);
    std::fill(db_.begin(), db_.end(), -std::numeric_limits<float>::infinity());
    std::fill(ordered_.begin(), ordered_.end(), 0.0f);
    analysis_.active = false;
  }
  // Computed in double, so 96,000 frames at 48,000 Hz read 2.0 s; a non-positive rate reads 0.
  analysis_.position = output_rate > 0.0f
                           ? static_cast<float>(static_cast<double>(source_frames) / output_rate)
                           : 0.0f;
}

}  // namespace tessarin::audio
