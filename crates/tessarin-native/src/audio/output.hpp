// tessarin audio: the program's sound output. The AudioOutput owns the main thread's ends of the
// four rings (commands and synth messages out, retired sources and played samples back), the
// source waiting to be installed, the device stream (over ALSA, "default" device, its default
// rate, channels and format) or, offscreen, a mixer advanced by the frame time, and the spectrum
// analysis. It does not decode, resample or record; one output stream, no retry after failure.
// Threading: every AudioOutput operation runs on the main thread. The audio thread is reached
// only through the rings, the atomic AudioStats and the stream-failed flag.
// Errors: a device that cannot be used prints "[tessarin-native] no sound: {}" once and the
// program stays silent; a stream error prints "[tessarin-native] audio output: {}" and the
// output turns off on the next frame. Full rings drop the element with one line. Nothing throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/analysis.hpp"
#include "audio/host.hpp"
#include "audio/mixer.hpp"
#include "audio/ring.hpp"
#include "audio/source.hpp"

namespace tessarin::audio {

// Defaults: the program's configuration.
struct AudioOutputConfig {
  std::uint64_t fft_size = 2048;  // clamped to [32, 32768], raised to a power of two
  float db_floor = -100.0f;
  float db_ceiling = -30.0f;
  float smoothing = 0.8f;
  bool offscreen = false;      // no device; the mixer is advanced by update()
  bool gesture_gated = true;   // windowed: the device opens after the first user activation
};

enum class OutputSlot { not_started, failed, offline, running };

// Below this the synth's filters and the 25 ms fade have no meaning: starting fails.
inline constexpr float min_sample_rate = 8000.0f;
inline constexpr float fallback_sample_rate = 48000.0f;
inline constexpr const char* output_device = "default";

// The default output rate of the host's "default" device, or 48,000 Hz when it cannot be read.
float query_sample_rate(AudioHost& host);

// The rate a device stream is asked for: the device's own, unless it differs from the output's
// rate by more than 0.5 Hz; then the output's (truncated, negative 0, saturated).
std::uint32_t stream_sample_rate(std::uint32_t device_rate, float output_rate);

class AudioOutput {
 public:
  // Rings, sample rate (48,000 offscreen, else the device's default), analysis state, flags.
  // A null host means ALSA; it is asked for the rate only when not offscreen.
  explicit AudioOutput(const AudioOutputConfig& config, std::shared_ptr<AudioHost> host = nullptr);
  // Drops a running stream first (its thread stopped and joined, the mixer released here).
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the output once sound is allowed; runs its body at most once.
  void start();
  // When sound is allowed and a factory is pending: start, make the source for the sample rate,
  // queue set-source, then resume when resume is wanted.
  void install_source();
  // Pauses or resumes a running device stream when the wanted state changes.
  void set_paused(bool paused);

  void set_pending_factory(SourceFactory factory) { factory_ = std::move(factory); }
  bool has_pending_factory() const { return static_cast<bool>(factory_); }
  void set_resume_wanted(bool wanted) { resume_wanted_ = wanted; }

  // Main-thread producers. Full ring: dropped with its line. Once the output has failed nothing
  // will ever consume these rings, so elements are dropped silently instead (the failure was
  // reported once). Return whether the element was queued.
  bool send_command(AudioCommand command);
  bool send_message(const SynthMessage& message);

  // Engine::update, audio unlock step: the first frame with a user activation starts the output.
  void unlock(bool user_activation);
  // Engine::update, release, failure/offline mixing and analysis steps, in that order.
  void update(float dt);
  void release_retired();
  void handle_failure_or_mix(float dt);
  void analyse(float dt);

  float sample_rate() const { return sample_rate_; }
  OutputSlot slot() const { return slot_; }
  bool failed() const { return slot_ == OutputSlot::failed; }
  bool started() const { return started_; }
  bool paused() const { return paused_; }
  float master_gain() const { return master_gain_; }
  const AudioStats& stats() const { return *stats_; }
  const SpectrumAnalysis& analysis() const { return analysis_.analysis(); }
  const AnalysisState& analysis_state() const { return analysis_; }
  std::uint64_t queued_commands() const { return rings_.commands.ring().size(); }
  std::uint64_t queued_messages() const { return rings_.messages.ring().size(); }

 private:
  void fail(const std::string& reason);

  AnalysisState analysis_;
  OutputSlot slot_ = OutputSlot::not_started;
  std::unique_ptr<Mixer> offline_mixer_;
  std::unique_ptr<AudioStream> stream_;
  std::shared_ptr<AudioStats> stats_;
  OutputParts rings_;
  std::shared_ptr<std::atomic<bool>> stream_failed_;
  std::optional<MixerParts> mixer_parts_;
  SourceFactory factory_;
  std::shared_ptr<AudioHost> host_;
  AudioOutputConfig config_;
  float sample_rate_ = fallback_sample_rate;
  float master_gain_ = 1.0f;
  bool offline_ = false;
  bool paused_ = false;
  bool started_ = false;
  bool resume_wanted_ = false;
  bool needs_unlock_ = false;
};

}  // namespace tessarin::audio
