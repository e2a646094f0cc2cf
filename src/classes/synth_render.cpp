// The synth's render path: parameter smoothing, the sequencer, voice mixing and the per-sample
// chain (hiss, music low-pass, reverb sends, master gain, compressor).
// Runs on the audio thread: no allocation, no locks, no logging, no system calls. It calls only
// the inline pieces of synth_dsp.hpp and synth_envelope.hpp, SynthReverb, libm and the
// voice builders (which copy into the preallocated pool).
#include <algorithm>
#include <cmath>

#include "classes/synth.hpp"

namespace portfolio {

namespace {

constexpr double step_length = 5.0 / 28.0;  // seconds; 16 steps make a bar of 20/7 s
constexpr double swing = 1.0 / 35.0;        // odd steps sound this much late
constexpr double lookahead = 0.15;          // seconds scheduled ahead of the clock
// When the next step is this far behind the clock, run_sequencer skips ahead instead of scheduling
// every missed step in one burst.
constexpr double resync_after = 0.25;       // a sequencer this far behind skips ahead

// Adds sample(amplitude, pitch) for every sample of [first, last) of the chunk to the voice's
// bus; times[i] is the time of chunk sample i in seconds. A pitch envelope that holds one value
// for ever returns that value at every call, so it is read once.
template <bool to_music, bool constant_pitch, typename Sample>
void mix_samples(SynthVoice& voice, const double* times, std::size_t first, std::size_t last, float* music,
                 float* left, float* right, Sample& sample) {
  // Read only when constant_pitch, where this is what every pitch.value_at would return. Amplitude
  // is still read every sample, because value_at's multiply-add assumes one call per sample.
  const float held_pitch = static_cast<float>(voice.pitch.open_stage().from);
  const float left_gain = voice.left_gain;
  const float right_gain = voice.right_gain;
  for (std::size_t i = first; i < last; ++i) {
    const double t = times[i];
    const float amplitude = voice.amplitude.value_at(t);
    const float pitch = constant_pitch ? held_pitch : voice.pitch.value_at(t);
    const float s = sample(amplitude, pitch);
    if constexpr (to_music) {
      music[i] += s;
    } else {
      left[i] += s * left_gain;
      right[i] += s * right_gain;
    }
  }
}

// Picks one of four instantiations, so the bus and pitch tests run once per voice and chunk, not
// once per sample.
template <typename Sample>
void for_each_sample(SynthVoice& voice, const double* times, std::size_t first, std::size_t last, float* music,
                     float* left, float* right, Sample sample) {
  const bool constant = voice.pitch.is_constant();
  if (voice.bus == SynthVoice::music_bus) {
    if (constant) {
      mix_samples<true, true>(voice, times, first, last, music, left, right, sample);
    } else {
      mix_samples<true, false>(voice, times, first, last, music, left, right, sample);
    }
  } else if (constant) {
    mix_samples<false, true>(voice, times, first, last, music, left, right, sample);
  } else {
    mix_samples<false, false>(voice, times, first, last, music, left, right, sample);
  }
}

float triangle(float p) {
  if (p < 0.25f) return 4.0f * p;
  if (p < 0.75f) return 2.0f - 4.0f * p;
  return 4.0f * p - 4.0f;
}

}  // namespace

void Synth::render(std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  const float r = static_cast<float>(rate_);

  // One-pole smoothing of |energy_| with a 0.25 s time constant, measured in left.size() frames:
  // 128 frames at 48000 Hz give a ≈ 0.989, about a 1% step. intensity_ reaches 1 at a smoothed
  // energy of 2.5.
  const float a = std::exp(-4.0f * static_cast<float>(left.size()) / r);
  smoothed_energy_ += (1.0f - a) * (std::fabs(energy_) - smoothed_energy_);
  intensity_ = std::clamp(smoothed_energy_ / 2.5f, 0.0f, 1.0f);

  // Targets and coefficients are refreshed, and steps scheduled, only while sound is on. Example:
  // smoothed energy 1.25 gives e = 1 and intensity 0.5, so a cutoff target of 7500 Hz and a music
  // level of 0.85.
  if (sound_on_) {
    const float e = std::clamp(smoothed_energy_, 0.0f, 1.0f);
    master_target_ = 0.9f * volume_;
    master_coefficient_ = static_cast<float>(std::exp(-1.0 / (0.15 * rate_)));
    music_level_target_ = 0.3f * e + 0.55f;
    music_level_coefficient_ = static_cast<float>(std::exp(-1.0 / (0.2 * rate_)));
    cutoff_coefficient_ = static_cast<float>(std::exp(-1.0 / (0.2 * rate_)));
    cutoff_target_ = 3000.0f * intensity_ + 5500.0f * e + 500.0f;
    run_sequencer();
  }

  // Works in pieces of at most `chunk` frames; the buses, times and outputs are indexed only up to
  // the piece's length.
  for (std::size_t done = 0; done < n;) {
    const std::size_t count = std::min(n - done, chunk);
    // silent_ makes the clearing happen once per fade-out; clock_ still advances below, so
    // sequencer time keeps running while silent.
    if (master_ < 1e-5f && master_target_ <= 0.0f) {
      // Faded out: drop everything once so that the next switch-on starts clean.
      if (!silent_) {
        voices_.clear();
        reverb_.clear();
        compressor_.change = 0.0f;
        silent_ = true;
      }
      std::fill_n(out_left_.begin(), count, 0.0f);
      std::fill_n(out_right_.begin(), count, 0.0f);
    } else {
      silent_ = false;
      std::fill_n(left_bus_.begin(), count, 0.0f);
      std::fill_n(right_bus_.begin(), count, 0.0f);
      std::fill_n(music_bus_.begin(), count, 0.0f);
      mix_voices(count);
      const std::uint64_t chunk_end = clock_ + count;
      // Erasing after mixing keeps the last samples of voices that end inside this chunk, since
      // end_sample is exclusive.
      std::erase_if(voices_, [chunk_end](const SynthVoice& v) { return v.end_sample <= chunk_end; });
      process_chunk(count);
    }
    clock_ += count;
    std::copy_n(out_left_.begin(), count, left.begin() + static_cast<std::ptrdiff_t>(done));
    std::copy_n(out_right_.begin(), count, right.begin() + static_cast<std::ptrdiff_t>(done));
    done += count;
  }
}

void Synth::run_sequencer() {
  const double t_now = now();
  // Restarts 50 ms ahead and rounds the step counter up to a multiple of 16, so the pattern
  // resumes at a bar start: 37 becomes 48, and 48 stays 48.
  if (next_step_time_ < t_now - resync_after) {
    next_step_time_ = t_now + 0.05;
    step_counter_ = (step_counter_ + 15) / 16 * 16;
  }
  // Schedules every step that starts before now + lookahead; counter 50 is step 2 of chord 3.
  while (next_step_time_ < t_now + lookahead) {
    const std::uint64_t step = step_counter_ % 16;
    const std::uint64_t chord = (step_counter_ / 16) % 4;
    const double t = next_step_time_ + (step % 2 == 1 ? swing : 0.0);
    schedule_step(step, chord, t);
    next_step_time_ += step_length;
    ++step_counter_;
  }
}

// On step 0 the four pad notes start 12 ms apart and last 16/7 s, 0.8 of a bar. Step 7 kicks only
// on chords 1 and 3; step 14's bass note is entry.bass + 7.
void Synth::schedule_step(std::uint64_t step, std::uint64_t chord, double t) {
  const ChordEntry& entry = ChordTable[chord];
  switch (step) {
    case 0:
      for (std::size_t k = 0; k < 4; ++k) pad_note(entry.pad[k], t + 0.012 * static_cast<double>(k), 16.0 / 7.0, 0.06);
      bass_note(entry.bass, t, 8.0 / 7.0);
      kick(t);
      break;
    case 4:
    case 12:
      noise_hit({.frequency = 1700.0, .level = 0.11, .length = 0.14, .filter = BiquadShape::band_pass}, t);
      break;
    case 7:
      if (chord % 2 == 1) kick(t);
      break;
    case 8:
      bass_note(entry.bass, t, 9.0 / 28.0);
      break;
    case 10:
      for (std::size_t k = 1; k < 4; ++k) pad_note(entry.pad[k], t, 0.5, 0.035);
      kick(t);
      break;
    case 14:
      bass_note(entry.bass + 7, t, 9.0 / 28.0);
      break;
    default:
      break;
  }
  // Even steps always add a tick; odd steps add a quieter one only above intensity 0.6, its level
  // scaled by intensity.
  if (step % 2 == 0) {
    noise_hit({.frequency = 7500.0, .level = 0.03, .length = 0.035, .filter = BiquadShape::high_pass}, t);
  } else if (intensity_ > 0.6f) {
    noise_hit({.frequency = 8500.0, .level = 0.014 * static_cast<double>(intensity_), .length = 0.025,
               .filter = BiquadShape::high_pass},
              t);
  }
  if (step == 6 || step == 11 || step == 14) {
    const double u = random_.next();
    // The chance is 0.3 + 0.2 intensity, 0.4 at intensity 0.5; the second draw, taken only on
    // success, picks the note.
    if (0.3 + 0.2 * static_cast<double>(intensity_) > u) {
      const double u2 = random_.next();
      pad_note(arpeggio_note(u2), t, 9.0 / 14.0, 0.035);
    }
  }
}

void Synth::mix_voices(std::size_t count) {
  const std::uint64_t chunk_end = clock_ + count;
  const float r = static_cast<float>(rate_);
  float* const music = music_bus_.data();
  float* const left = left_bus_.data();
  float* const right = right_bus_.data();
  double* const times = times_.data();
  for (std::size_t i = 0; i < count; ++i) times[i] = static_cast<double>(clock_ + i) / rate_;
  for (SynthVoice& voice : voices_) {
    if (voice.end_sample <= clock_ || voice.start_sample >= chunk_end) continue;
    // Each voice is clipped to [clock_, clock_ + count): with clock_ 1000, count 128 and a voice
    // over samples 1050 to 1100, first is 50 and last 100.
    const std::size_t first = voice.start_sample > clock_ ? static_cast<std::size_t>(voice.start_sample - clock_) : 0;
    const std::size_t last = static_cast<std::size_t>(std::min(voice.end_sample, chunk_end) - clock_);
    switch (voice.kind) {
      case SynthVoice::pad: {
        // Lanes 0..2 are the partials, lane 3 the tremolo.
        const std::array<SynthPartial, 3>& p = voice.partials;
        Float4 phases = {p[0].phase, p[1].phase, p[2].phase, voice.tremolo_phase};
        // Steps are cycles per sample; lane 3 is the 4.6 Hz tremolo with gain 1. The pitch
        // argument is unused, since the partials hold their frequencies.
        const Float4 steps = {p[0].frequency / r, p[1].frequency / r, p[2].frequency / r, 4.6f / r};
        const Float4 gains = {p[0].gain, p[1].gain, p[2].gain, 1.0f};
        const float depth = voice.tremolo_depth;
        auto pad = [&](auto wrap) {
          for_each_sample(voice, times, first, last, music, left, right, [&](float amplitude, float) {
            const Float4 s = sin_cycles(phases) * gains;
            phases = wrap(phases + steps);
            return (amplitude + s[3] * depth) * (s[0] + s[1] + s[2]);
          });
        };
        // Steps below one cycle (any partial below the sample rate) keep phase + step below 2.
        if (steps[0] < 1.0f && steps[1] < 1.0f && steps[2] < 1.0f && steps[3] < 1.0f) {
          pad([](Float4 x) { return frac_below_two(x); });
        } else {
          pad([](Float4 x) { return frac(x); });
        }
        voice.partials[0].phase = phases[0];
        voice.partials[1].phase = phases[1];
        voice.partials[2].phase = phases[2];
        voice.tremolo_phase = phases[3];
        break;
      }
      case SynthVoice::noise: {
        // The filter and read position live in locals for the loop and are written back after it,
        // so the next chunk resumes from this state.
        Biquad filter = voice.filter;
        std::uint64_t index = voice.noise_index;
        const float* const table = noise_table_.data();
        const std::uint64_t size = noise_table_.size();
        for_each_sample(voice, times, first, last, music, left, right, [&](float amplitude, float) {
          // Past the table's end the input is zero, so the filter only rings out.
          const float x = index < size ? table[index] : 0.0f;
          ++index;
          return amplitude * filter.process(x);
        });
        voice.filter = filter;
        voice.noise_index = index;
        break;
      }
      case SynthVoice::sine: {
        float phase = voice.phase;
        for_each_sample(voice, times, first, last, music, left, right, [&](float amplitude, float pitch) {
          const float s = amplitude * sin_cycles(phase);
          phase = frac(phase + pitch / r);
          return s;
        });
        voice.phase = phase;
        break;
      }
      default: {  // triangle
        Biquad filter = voice.filter;
        float phase = voice.phase;
        for_each_sample(voice, times, first, last, music, left, right, [&](float amplitude, float pitch) {
          const float p = phase;
          phase = frac(p + pitch / r);
          return amplitude * filter.process(triangle(p));
        });
        voice.filter = filter;
        voice.phase = phase;
        break;
      }
    }
  }
}

void Synth::process_chunk(std::size_t count) {
  const std::uint64_t hiss_size = hiss_loop_.size();
  for (std::size_t i = 0; i < count; ++i) {
    cutoff_ = cutoff_target_ + (cutoff_ - cutoff_target_) * cutoff_coefficient_;
    // The cutoff is smoothed every sample, but the low-pass is redesigned only every 16th sample
    // of the absolute clock, so this cadence carries across chunks; the frequency stays between 1
    // Hz and upper_frequency().
    if (((clock_ + i) & 15u) == 0) {
      set_music_low_pass(std::min(upper_frequency(), std::max(1.0, static_cast<double>(cutoff_))));
    }
    const float hiss = hiss_filter_.process(hiss_loop_[hiss_position_]);
    if (++hiss_position_ == hiss_size) hiss_position_ = 0;

    music_level_ = music_level_target_ + (music_level_ - music_level_target_) * music_level_coefficient_;
    const float music = music_filter_.process(music_level_ * (0.12f * hiss + music_bus_[i]));

    // Each side bus sends 0.25 and the music 0.18 into both reverb inputs; the dry signals are
    // added again below.
    const StereoSample wet =
        reverb_.process(0.25f * left_bus_[i] + 0.18f * music, 0.18f * music + 0.25f * right_bus_[i]);

    master_ = master_target_ + (master_ - master_target_) * master_coefficient_;
    const float l = (left_bus_[i] + music + wet.left) * master_;
    const float r = (right_bus_[i] + music + wet.right) * master_;

    // The louder channel after master gain drives the compressor, and one gain goes to both
    // channels.
    const float gain = compressor_.process(std::max(std::fabs(l), std::fabs(r))) * compressor_.makeup;
    out_left_[i] = l * gain;
    out_right_[i] = r * gain;
  }
}

}  // namespace portfolio
