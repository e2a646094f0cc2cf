// The application's sound source: generative music from a 16-step sequencer (pads, bass, kick,
// noise hats) and the interface sounds (click, chord, tick), mixed through a music low-pass, a
// convolution reverb, a master gain and a stereo-linked compressor.
//
// Threading: built by the SourceFactory on the thread that starts the audio output; from then on
// only the audio thread calls render and handle_message, which never allocate, lock, wait or make
// system calls (every array is sized at construction: buses and blocks of 512, a pool of 128
// voices, the reverb's spectra).
// Errors: none at run time. Messages with an unknown code, a wrong word count or a non-finite
// word are ignored. A sample rate below 2.004 Hz (never offered by a device) stops the program
// with an assertion, as the filter frequency bounds would be reversed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/source.hpp"
#include "classes/synth_dsp.hpp"
#include "classes/synth_envelope.hpp"
#include "classes/synth_reverb.hpp"

namespace portfolio {

struct SynthPartial {
  float frequency = 0.0f;  // Hz
  float gain = 0.0f;
  float phase = 0.0f;  // cycles
};

// One scheduled sound: an oscillator with an amplitude and a pitch envelope, sounding over the
// clock samples [start_sample, end_sample).
struct SynthVoice {
  static constexpr std::uint32_t pad = 0;       // three detuned sines with tremolo
  static constexpr std::uint32_t noise = 1;     // noise table through the filter
  static constexpr std::uint32_t sine = 2;      // sine at the pitch envelope
  static constexpr std::uint32_t triangle = 3;  // triangle at the pitch envelope through the filter
  static constexpr std::uint32_t panned_bus = 0;
  static constexpr std::uint32_t music_bus = 1;

  Envelope amplitude;
  Envelope pitch;
  std::uint32_t kind = sine;
  std::array<SynthPartial, 3> partials{};  // pad
  float tremolo_phase = 0.0f;              // pad, cycles
  float tremolo_depth = 0.0f;              // pad
  Biquad filter;                           // noise, triangle
  std::uint64_t noise_index = 0;           // noise: next sample of the noise table
  float phase = 0.0f;                      // sine, triangle: cycles
  std::uint64_t start_sample = 0;
  std::uint64_t end_sample = 0;
  std::uint32_t bus = panned_bus;
  float left_gain = 0.0f;  // panned bus only
  float right_gain = 0.0f;
};

// A pitched blip of the interface sounds.
struct SynthNote {
  double offset = 0.0;           // seconds after now
  double end_frequency = 0.0;    // Hz
  double level = 0.0;            // peak
  double length = 0.0;           // seconds
  double start_frequency = 0.0;  // Hz
  float pan = 0.0f;              // -1 left .. 1 right
};

// A filtered noise burst of the drums.
struct NoiseHit {
  double frequency = 0.0;  // Hz
  double level = 0.0;
  double length = 0.0;  // seconds
  BiquadShape filter = BiquadShape::band_pass;
};

// The sequencer's four chords (note numbers, 69 = 440 Hz), one a bar: pad notes and bass.
struct ChordEntry {
  std::array<int, 4> pad;
  int bass;
};
inline constexpr std::array<ChordEntry, 4> ChordTable = {{
    {{52, 55, 59, 62}, 36},
    {{55, 59, 60, 64}, 45},
    {{53, 57, 60, 64}, 38},
    {{53, 57, 59, 64}, 43},
}};
// Notes of the random pads and of the chord message's arpeggio.
inline constexpr std::array<int, 6> ArpeggioNotes = {72, 74, 76, 79, 81, 84};

// ArpeggioNotes[min(floor(6u), 5)] for a draw u in [0, 1).
int arpeggio_note(double u);

// Message codes (word 0) and their word counts.
enum class SynthCode : std::uint8_t { sound_switch = 0, parameters = 1, chord = 2, tick = 3, click = 4 };

class Synth final : public tessarin::audio::AudioSource {
 public:
  static constexpr std::size_t max_voices = 128;
  static constexpr std::size_t chunk = 512;

  // Builds the synth for `rate` samples per second: impulse, hiss loop, noise table, reverb.
  static std::unique_ptr<Synth> create(float rate);

  void render(std::span<float> left, std::span<float> right) override;
  void handle_message(std::span<const float> words) override;

  // Voice scheduling (times in seconds on the synth clock). Builders only build and add.
  void add_voice(SynthVoice voice);
  void noise_hit(const NoiseHit& hit, double t);
  void pitched_blip(const SynthNote& note);
  void noise_tick(double frequency, double level, double length, float pan);
  void bass_note(int note, double t, double length);
  void pad_note(int note, double t, double length, double velocity);
  void kick(double t);

  // Read-only views for the owner and tests.
  std::span<const SynthVoice> voices() const { return voices_; }
  std::uint64_t clock() const { return clock_; }
  double sample_rate() const { return rate_; }
  bool sound_on() const { return sound_on_; }
  bool silent() const { return silent_; }
  std::uint64_t random_state() const { return random_.state; }
  std::uint64_t step_counter() const { return step_counter_; }
  double next_step_time() const { return next_step_time_; }
  float intensity() const { return intensity_; }
  const SynthReverb& reverb() const { return reverb_; }
  std::span<const float> hiss_loop() const { return hiss_loop_; }
  std::span<const float> noise_table() const { return noise_table_; }

  explicit Synth(double rate);  // use create

 private:
  struct Tables;
  Synth(double rate, Tables tables);

  double now() const { return static_cast<double>(clock_) / rate_; }
  void run_sequencer();
  void schedule_step(std::uint64_t step, std::uint64_t chord, double t);
  void mix_voices(std::size_t count);
  void process_chunk(std::size_t count);
  void set_music_low_pass(double cutoff);
  double upper_frequency() const { return 0.499 * rate_; }
  double clamp_frequency(double f) const;

  // Buses of the current chunk.
  std::array<float, chunk> left_bus_{};
  std::array<float, chunk> right_bus_{};
  std::array<float, chunk> music_bus_{};
  std::array<double, chunk> times_{};  // seconds of each sample of the chunk, shared by the voices
  // Hiss loop: soft hiss with rare crackles, played round.
  std::vector<float> hiss_loop_;
  std::uint64_t hiss_position_ = 0;
  // Output of the current chunk.
  std::array<float, chunk> out_left_{};
  std::array<float, chunk> out_right_{};
  std::vector<float> noise_table_;  // white noise read by the noise voices
  SynthReverb reverb_;
  std::vector<SynthVoice> voices_;  // capacity max_voices, never grown past it
  std::uint64_t clock_ = 0;        // frames rendered since construction
  double rate_ = 1.0;
  SynthCompressor compressor_;
  Biquad hiss_filter_;
  // Master gain: one-pole smoothing towards the target.
  float master_coefficient_ = 0.0f;
  float master_target_ = 0.0f;
  float master_ = 0.0f;
  float music_level_coefficient_ = 0.0f;
  float music_level_target_ = 0.8f;
  float music_level_ = 0.8f;
  Biquad music_filter_;
  float cutoff_coefficient_ = 0.0f;
  float cutoff_target_ = 6000.0f;  // Hz
  float cutoff_ = 6000.0f;         // Hz
  bool silent_ = false;
  // Sequencer and parameters.
  double next_step_time_ = 0.0;  // seconds
  XorShift64Star random_{synth_runtime_seed};
  std::uint64_t step_counter_ = 0;
  float intensity_ = 0.0f;
  float smoothed_energy_ = 0.0f;
  bool sound_on_ = false;
  float energy_ = 0.0f;
  float volume_ = 1.0f;
};

// The SourceFactory that builds the synth at the output's sample rate.
tessarin::audio::SourceFactory synth_source_factory();

// The reverb's stereo impulse for a rate, drawn from `state` (two channels of round(1.6 r)
// samples, normalised to an rms of 0.00125 x 44100 / r).
std::array<std::vector<float>, 2> synth_impulse(double rate, XorShift64Star& state);

}  // namespace portfolio
