// [SECTION] construction: tables, reverb, filters
// [SECTION] messages
// [SECTION] voices: add_voice and the six builders
#include "classes/synth.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

#include "utils/math.hpp"

namespace portfolio {

namespace {

std::uint64_t round_to_count(double x) { return saturate_cast<std::uint64_t>(std::round(x)); }

// The first clock sample at or after t seconds.
std::uint64_t sample_at(double t, double rate) {
  // Negative times map to sample 0, and ceil puts a time between samples on the later one. For
  // example, t = 0.5 s at 48000 Hz gives sample 24000.
  return saturate_cast<std::uint64_t>(std::ceil(std::max(t * rate, 0.0)));
}

double note_frequency(int note, int reference) {
  // With reference 69, note 81 gives 880 Hz. With reference 57, as the chord arpeggio uses, note
  // 57 is 440 Hz, which shifts every note up an octave.
  return 440.0 * std::pow(2.0, static_cast<double>(note - reference) / 12.0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] construction

struct Synth::Tables {
  // The hiss and noise vectors are moved into the synth, and the two impulse channels are passed
  // to the reverb.
  std::array<std::vector<float>, 2> impulse;
  std::vector<float> hiss;
  std::vector<float> noise;
};

int arpeggio_note(double u) {
  // The min guards the top entry, so an index of 6 can never be used. For example, u = 0.5 gives
  // index 3, which is note 79.
  const double index = std::min(std::floor(6.0 * u), 5.0);
  return ArpeggioNotes[static_cast<std::size_t>(index)];
}

std::array<std::vector<float>, 2> synth_impulse(double rate, XorShift64Star& state) {
  // Both channels are drawn one after the other from the same state, so they differ.
  const std::uint64_t n = round_to_count(1.6 * rate);
  std::array<std::vector<float>, 2> impulse{decaying_noise(n, state), decaying_noise(n, state)};
  double sum = 0.0;
  for (const std::vector<float>& channel : impulse) {
    for (const float x : channel) sum += static_cast<double>(x) * static_cast<double>(x);
  }
  // The rms is taken over both channels together, and a zero-length impulse skips the division.
  const double rms = n > 0 ? std::sqrt(sum / (2.0 * static_cast<double>(n))) : 0.0;
  // Normalizes the impulse to an rms of 0.00125 at 44100 Hz and scales it down in proportion at
  // higher rates. The 1.25e-4 floor on rms caps the gain at 10 × 44100 / rate.
  const float gain = static_cast<float>(0.00125 / std::max(rms, 1.25e-4) * 44100.0 / rate);
  for (std::vector<float>& channel : impulse) {
    for (float& x : channel) x *= gain;
  }
  return impulse;
}

namespace {

std::vector<float> make_hiss_loop(double rate, XorShift64Star& state) {
  std::vector<float> loop(round_to_count(4.0 * rate));
  for (float& x : loop) {
    const double u1 = state.next();
    const double u2 = state.next();
    // Each sample takes two draws. A first draw below 0.0004 makes a crackle at 0.8, and any other
    // value makes hiss at 0.004.
    const float amplitude = u1 < 0.0004 ? 0.8f : 0.004f;
    x = static_cast<float>(2.0 * u2 - 1.0) * amplitude;
  }
  return loop;
}

std::vector<float> make_noise_table(double rate, XorShift64Star& state) {
  std::vector<float> table(round_to_count(2.0 * rate));
  // Two seconds of white noise in [-1, 1).
  for (float& x : table) x = static_cast<float>(2.0 * state.next() - 1.0);
  return table;
}

}  // namespace

std::unique_ptr<Synth> Synth::create(float rate) {
  // Rates below 1 and NaN become 1. The constructor's assertion then stops any rate whose 0.499 ×
  // rate falls below 1.
  const double r = rate >= 1.0f ? static_cast<double>(rate) : 1.0;  // NaN gives 1
  return std::make_unique<Synth>(r);
}

Synth::Synth(double rate)
    : Synth(rate, [rate] {
        // The filter designs clamp their frequency to [1, 0.499 rate].
        assert(std::isfinite(rate) && 0.499 * rate >= 1.0 && "sample rate too low for the synth");
        // A fixed seed makes the tables identical for a given rate. The impulse, hiss and noise
        // are drawn from this one state in this order, so reordering them changes all three.
        XorShift64Star state{synth_construction_seed};
        Tables tables;
        tables.impulse = synth_impulse(rate, state);
        tables.hiss = make_hiss_loop(rate, state);
        tables.noise = make_noise_table(rate, state);
        return tables;
      }()) {}

Synth::Synth(double rate, Tables tables)
    : hiss_loop_(std::move(tables.hiss)),
      noise_table_(std::move(tables.noise)),
      reverb_(tables.impulse[0], tables.impulse[1]),
      rate_(rate) {
  // Reserving the full pool here means add_voice never reallocates on the audio thread, because it
  // drops a voice before pushing at capacity.
  voices_.reserve(max_voices);
  // One-pole coefficients for a 3 ms attack and a 250 ms release. At 48000 Hz the attack is
  // exp(-1/144) ≈ 0.9931.
  compressor_.attack = static_cast<float>(std::exp(-1.0 / (0.003 * rate)));
  compressor_.release = static_cast<float>(std::exp(-1.0 / (0.25 * rate)));
  hiss_filter_.set_coefficients(BiquadShape::band_pass, std::min(2500.0, upper_frequency()), rate, 1.2);
  set_music_low_pass(std::min(6000.0, upper_frequency()));
}

void Synth::set_music_low_pass(double cutoff) {
  music_filter_.set_coefficients(BiquadShape::low_pass, cutoff, rate_, 2.1185074503545778);
}

// Keeps filter designs between 1 Hz and just under half the sample rate.
double Synth::clamp_frequency(double f) const { return std::clamp(f, 1.0, upper_frequency()); }

tessarin::audio::SourceFactory synth_source_factory() {
  return [](float rate) -> std::unique_ptr<tessarin::audio::AudioSource> { return Synth::create(rate); };
}

// ---------------------------------------------------------------------------------------------
// [SECTION] messages

void Synth::handle_message(std::span<const float> words) {
  if (words.empty()) return;
  // A non-finite word would end up in the gains and the filters and never leave them.
  for (const float word : words) {
    if (!std::isfinite(word)) return;
  }
  // Codes are compared as floats, and the word count decides which codes are accepted, so a known
  // code with the wrong count does nothing.
  const float code = words[0];
  auto is = [code](SynthCode c) { return code == static_cast<float>(c); };
  switch (words.size()) {
    case 1:
      if (is(SynthCode::click)) {
        pitched_blip({.offset = 0.0, .end_frequency = 55.0, .level = 0.12, .length = 0.16,
                      .start_frequency = 120.0, .pan = 0.0f});
        noise_tick(1400.0, 0.08, 0.06, 0.0f);
      }
      break;
    case 2:
      if (is(SynthCode::sound_switch)) {
        // Switching on schedules the first sequencer step 50 ms ahead and restarts the step count.
        // Switching off only sends the master gain toward zero with an 80 ms time constant, and
        // the voices are left in place.
        sound_on_ = words[1] > 0.5f;
        if (sound_on_) {
          next_step_time_ = now() + 0.05;
          step_counter_ = 0;
        } else {
          master_coefficient_ = static_cast<float>(std::exp(-1.0 / (0.08 * rate_)));
          master_target_ = 0.0f;
        }
      } else if (is(SynthCode::chord)) {
        const float pan = words[1];
        // A C major triad (E5, G5, C6) starts 55 ms apart per note, followed by four random
        // arpeggio notes from 0.2 s. The arpeggio draws advance random_ even when sound is off,
        // because they happen before pitched_blip checks sound_on_.
        constexpr std::array<double, 3> chord = {659.2551138257398, 783.9908719634985, 1046.5022612023945};
        for (std::size_t k = 0; k < chord.size(); ++k) {
          pitched_blip({.offset = 0.055 * static_cast<double>(k), .end_frequency = chord[k], .level = 0.045,
                        .length = 0.35, .start_frequency = chord[k], .pan = pan});
        }
        for (const double offset : {0.2, 0.26, 0.32, 0.38}) {
          const double f = note_frequency(arpeggio_note(random_.next()), 57);
          pitched_blip({.offset = offset, .end_frequency = f, .level = 0.012, .length = 0.12,
                        .start_frequency = f, .pan = pan});
        }
      } else if (is(SynthCode::tick)) {
        const double u = random_.next();
        // The tick's band-pass centre is random in [5200, 7600) Hz.
        noise_tick(5200.0 + 2400.0 * u, 0.035, 0.015, words[1]);
      }
      break;
    case 3:
      if (is(SynthCode::parameters)) {
        energy_ = words[1];
        volume_ = words[2];
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] voices

void Synth::add_voice(SynthVoice voice) {
  // Scheduled in the past: play it whole from now.
  if (voice.start_sample < clock_) {
    const std::uint64_t d = clock_ - voice.start_sample;
    const double seconds = static_cast<double>(d) / rate_;
    voice.amplitude.delay(seconds);
    voice.pitch.delay(seconds);
    voice.start_sample += d;
    // The end moves by the same d, saturating, so the voice keeps its length. For example, a voice
    // over samples 100..200 added at clock 150 becomes 150..250, with both envelopes delayed by 50
    // samples.
    voice.end_sample = voice.end_sample > UINT64_MAX - d ? UINT64_MAX : voice.end_sample + d;
  }
  // At capacity the voice at index 0 is dropped: the last voice moves into its slot and the vector
  // shrinks. The pool never exceeds max_voices, and voice order is not kept.
  if (voices_.size() >= max_voices) {
    voices_.front() = voices_.back();
    voices_.pop_back();
  }
  voices_.push_back(voice);
}

namespace {

struct PanGains {
  float left;
  float right;
};

PanGains equal_power(float pan) {
  // A pan of -1 gives angle 0 (left 1, right 0), a pan of 0 gives π/4 (both about 0.707), and a
  // pan of 1 gives π/2.
  const float a = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * 0.5f * (std::numbers::pi_v<float> / 2.0f);
  return {std::cos(a), std::sin(a)};
}

}  // namespace

void Synth::noise_hit(const NoiseHit& hit, double t) {
  const double u = random_.next();
  // Unlike the interface builders, this drum builder does not check sound_on_.
  SynthVoice voice{.amplitude = Envelope(0.0, rate_), .pitch = Envelope(0.0, rate_), .kind = SynthVoice::noise};
  voice.amplitude.set_value_at(hit.level, t);
  voice.amplitude.exponential_ramp_to(1e-4, t + hit.length);
  const double divisor = hit.filter == BiquadShape::band_pass ? 1.6 : 2.19295639228637;
  voice.filter.set_coefficients(hit.filter, clamp_frequency(hit.frequency), rate_, divisor);
  // Each noise voice starts at a random point within the first 1.5 s of the two-second table, so
  // simultaneous hits do not begin on the same samples.
  voice.noise_index = saturate_cast<std::uint64_t>(std::trunc(u * 1.5 * rate_));
  voice.start_sample = sample_at(t, rate_);
  // The 20 ms past the envelope's end keeps the voice sounding until its ramp has finished.
  voice.end_sample = sample_at(t + hit.length + 0.02, rate_);
  voice.bus = SynthVoice::music_bus;
  add_voice(voice);
}

void Synth::pitched_blip(const SynthNote& note) {
  if (!sound_on_) return;
  const double t = now() + note.offset;
  SynthVoice voice{.amplitude = Envelope(0.0, rate_), .pitch = Envelope(note.start_frequency, rate_),
                   .kind = SynthVoice::sine};
  voice.amplitude.set_value_at(0.0, t);
  // A 6 ms linear attack is followed by an exponential fall to 1e-4, because an exponential ramp
  // needs a non-zero target.
  voice.amplitude.linear_ramp_to(note.level, t + 0.006);
  voice.amplitude.exponential_ramp_to(1e-4, t + note.length);
  voice.pitch.set_value_at(note.start_frequency, t);
  voice.pitch.exponential_ramp_to(note.end_frequency, t + note.length);
  voice.start_sample = sample_at(t, rate_);
  voice.end_sample = sample_at(t + note.length + 0.02, rate_);
  voice.bus = SynthVoice::panned_bus;
  const PanGains gains = equal_power(note.pan);
  voice.left_gain = gains.left;
  voice.right_gain = gains.right;
  add_voice(voice);
}

void Synth::noise_tick(double frequency, double level, double length, float pan) {
  // The draw comes before the sound_on_ check, so random_ advances on every tick even while sound
  // is off.
  const double u = random_.next();
  if (!sound_on_) return;
  const double t = now();
  SynthVoice voice{.amplitude = Envelope(0.0, rate_), .pitch = Envelope(0.0, rate_), .kind = SynthVoice::noise};
  voice.amplitude.set_value_at(level, t);
  voice.amplitude.exponential_ramp_to(1e-4, t + length);
  voice.filter.set_coefficients(BiquadShape::band_pass, clamp_frequency(frequency), rate_, 2.8);
  voice.noise_index = saturate_cast<std::uint64_t>(std::trunc(u * 1.5 * rate_));
  voice.start_sample = sample_at(t, rate_);
  voice.end_sample = sample_at(t + length + 0.02, rate_);
  voice.bus = SynthVoice::panned_bus;
  const PanGains gains = equal_power(pan);
  voice.left_gain = gains.left;
  voice.right_gain = gains.right;
  add_voice(voice);
}

void Synth::bass_note(int note, double t, double length) {
  SynthVoice voice{.amplitude = Envelope(0.0, rate_), .pitch = Envelope(note_frequency(note, 69), rate_),
                   .kind = SynthVoice::triangle};
  voice.amplitude.set_value_at(0.0, t);
  voice.amplitude.linear_ramp_to(0.32, t + 0.015);
  // After the 15 ms attack, set_target eases the level toward zero from t + length with a 0.08 s
  // time constant, and end_sample allows 0.5 s for that tail.
  voice.amplitude.set_target(0.0, t + length, 0.08);
  voice.filter.set_coefficients(BiquadShape::low_pass, clamp_frequency(std::min(420.0, upper_frequency())), rate_,
                                2.2440369086039267);
  voice.start_sample = sample_at(t, rate_);
  voice.end_sample = sample_at(t + length + 0.5, rate_);
  voice.bus = SynthVoice::music_bus;
  add_voice(voice);
}

void Synth::pad_note(int note, double t, double length, double velocity) {
  const double h = note_frequency(note, 69);
  SynthVoice voice{.amplitude = Envelope(0.0, rate_), .pitch = Envelope(h, rate_), .kind = SynthVoice::pad};
  voice.amplitude.set_value_at(0.0, t);
  voice.amplitude.linear_ramp_to(velocity, t + 0.012);
  // The level rises to velocity in 12 ms, then eases toward 35 percent with a 0.25 s constant. It
  // eases to zero from t + length with a 0.18 s constant, and the voice allows a one-second tail.
  voice.amplitude.set_target(0.35 * velocity, t + 0.012, 0.25);
  voice.amplitude.set_target(0.0, t + length, 0.18);
  // -4 cents, +5 cents and the octave.
  voice.partials = {SynthPartial{static_cast<float>(h * 0.9976921765270234), 1.0f, 0.0f},
                    SynthPartial{static_cast<float>(h * 1.0028922878693671), 0.6f, 0.0f},
                    SynthPartial{static_cast<float>(2.0 * h), 0.18f, 0.0f}};
  // Louder pads get deeper tremolo, for example 0.12 at velocity 1.
  voice.tremolo_depth = static_cast<float>(0.12 * velocity);
  voice.start_sample = sample_at(t, rate_);
  voice.end_sample = sample_at(t + length + 1.0, rate_);
  voice.bus = SynthVoice::music_bus;
  add_voice(voice);
}

void Synth::kick(double t) {
  // The pitch falls from 110 to 42 Hz in 120 ms while the level decays over 320 ms, and the voice
  // ends at 350 ms.
  SynthVoice voice{.amplitude = Envelope(0.0, rate_), .pitch = Envelope(110.0, rate_), .kind = SynthVoice::sine};
  voice.amplitude.set_value_at(0.42, t);
  voice.amplitude.exponential_ramp_to(1e-4, t + 0.32);
  voice.pitch.set_value_at(110.0, t);
  voice.pitch.exponential_ramp_to(42.0, t + 0.12);
  voice.start_sample = sample_at(t, rate_);
  voice.end_sample = sample_at(t + 0.35, rate_);
  voice.bus = SynthVoice::music_bus;
  add_voice(voice);
}

}  // namespace portfolio
