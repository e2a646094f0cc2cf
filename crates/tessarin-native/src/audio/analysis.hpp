// Spectrum analysis of what the audio thread played: a windowed FFT of the last N mono samples
// reduced to sixteen logarithmic bands (30 Hz to 16 kHz), low/mid/high groups, a level and a beat
// pulse, each 0..1. Runs on the main thread once a frame; all arrays are made once, nothing is
// allocated per frame (except when the output rate changes, which rebuilds the band table).
// Errors: none; any rate or dt is accepted without undefined behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/ring.hpp"

namespace tessarin::audio {

inline constexpr int band_count = 16;

// Band edges e_0 .. e_16 in Hz: 30 × (1600/3)^(k/16).
inline constexpr std::array<float, band_count + 1> band_edges_hz = {
    30.0f,      44.41797f,  65.76519f,  97.37187f,  144.16867f, 213.456f,
    316.0427f,  467.9325f,  692.8203f,  1025.789f,  1518.782f,  2248.707f,
    3329.433f,  4929.5547f, 7298.6934f, 10806.4375f, 15999.999f};

// Radix-2 decimation-in-time FFT of a fixed power-of-two size with precomputed twiddles.
class Fft {
 public:
  explicit Fft(std::uint64_t size);  // size: a power of two, at least 2
  std::uint64_t size() const { return size_; }
  // Forward transform in place; both spans have size() values.
  void forward(std::span<float> real, std::span<float> imag) const;
  // Factor k of stage u (u = 2, 4, ..., N): (imaginary, real) of e^(-2πik/u).
  std::span<const float> twiddles() const { return twiddles_; }

 private:
  std::uint64_t size_;
  std::vector<std::uint32_t> reversed_;  // bit-reversed index of each position
  std::vector<float> twiddles_;          // N − 1 factors, stage by stage, imaginary then real
};

// The periodic Blackman window of n values: 0.42 − 0.5 cos(2πi/n) + 0.08 cos(4πi/n).
std::vector<float> blackman_window(std::uint64_t n);

// The next power of two of the configured size clamped to [32, 32768].
std::uint64_t analysis_fft_size(std::uint64_t configured);
// The configured smoothing clamped to [0, 1]; 0.8 when it is not finite.
float analysis_smoothing(float configured);

struct BandEdge {
  float upper = 0.0f;  // in bins
  float lower = 0.0f;  // in bins
};

struct SpectrumAnalysis {
  std::vector<BandEdge> band_edges;  // band k spans bins e_k / b .. e_(k+1) / b, b = rate / N
  std::array<float, band_count> previous{};
  std::uint64_t fft_size = 0;
  std::array<float, band_count> bands{};  // outputs, 0..1
  float low = 0.0f;
  float level = 0.0f;
  float mid = 0.0f;
  float beat = 0.0f;      // 1 on an onset, halving every 0.1 s
  float position = 0.0f;  // seconds played by the current source
  float high = 0.0f;
  bool active = false;  // this frame's spectrum came from sounding audio
  float mean_flux = 0.0f;
  float peak = 0.2f;  // running peak of the raw band levels
  float rate = 0.0f;

  static SpectrumAnalysis make(std::uint64_t fft_size, float rate);
  // Reduces a dB spectrum of M bins (M may be 0: everything reads 0 and decays) over dt seconds.
  void update(std::span<const float> db, float dt);
};

// The output's analysis arrays and the per-frame step that feeds SpectrumAnalysis.
class AnalysisState {
 public:
  AnalysisState(std::uint64_t configured_size, float smoothing, float rate);

  // Drains the analysis ring into the circular window (every frame, sounding or not).
  void fill_window(RingConsumer<float>& ring);
  // Rebuilds the band table when the rate moved by more than 0.5 Hz, then runs the FFT and the
  // band reduction when sounding, or decays the outputs otherwise; then the play position.
  void step(float output_rate, bool sounding, std::uint64_t source_frames, float dt);

  const SpectrumAnalysis& analysis() const { return analysis_; }
  std::uint64_t fft_size() const { return fft_.size(); }
  float smoothing() const { return smoothing_; }
  std::span<const float> db() const { return db_; }
  std::span<const float> window_samples() const { return circular_; }
  std::uint64_t write_index() const { return write_index_; }

 private:
  Fft fft_;
  std::vector<float> real_;
  std::vector<float> imag_;
  std::vector<float> smoothed_;  // N/2 magnitudes
  std::vector<float> window_;
  float smoothing_;
  std::vector<float> circular_;  // the last N samples, oldest at write_index_
  std::uint64_t write_index_ = 0;
  std::vector<float> scratch_;  // 65,536 samples, for draining the ring
  std::vector<float> db_;       // N/2 bins
  std::vector<float> ordered_;  // N samples, oldest first
  float analysis_rate_;
  SpectrumAnalysis analysis_;
};

}  // namespace tessarin::audio
