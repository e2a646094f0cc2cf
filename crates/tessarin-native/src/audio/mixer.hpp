// The mixer: the audio thread's state (current source, gain ramp, 25 ms fade, its ends of the
// four rings) and the records the main thread exchanges with it.
// Threading: a Mixer is built on the main thread, then touched by one thread only (the stream's
// thread, or the main thread when mixing offline); AudioStats are atomics read by the main
// thread. Nothing in drain_queues, render_block, advance_frame or the fill_output callbacks
// allocates, frees, locks, waits or makes a system call: a replaced source travels back to the
// main thread through the retire ring, and is abandoned (never freed) when that ring is full.
// Errors: the mixer reports none; a buffer of the wrong sample format is fatal.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "audio/host.hpp"
#include "audio/ring.hpp"
#include "audio/source.hpp"

namespace tessarin::audio {

inline constexpr std::uint64_t command_ring_capacity = 64;
inline constexpr std::uint64_t message_ring_capacity = 1024;
inline constexpr std::uint64_t retire_ring_capacity = 64;
inline constexpr std::uint64_t analysis_ring_capacity = 65536;
inline constexpr std::uint32_t max_block_frames = 1024;

// Counters shared by the mixer (atomic stores and adds on the mixing thread) and the main thread.
struct AudioStats {
  std::atomic<std::uint64_t> total_frames{0};   // every frame rendered, sounding or not
  std::atomic<std::uint64_t> latency_ns{0};     // last measured output latency
  std::atomic<std::uint64_t> source_frames{0};  // sounding frames since the last source change
  std::atomic<double> rate{0.0};                // output rate, written at start
  std::atomic<bool> sounding{false};            // the last block came from a playing source
};

// Interleaved stereo fed by someone else through a ring. Dropping the mixer's StreamSource (on
// the main thread) sets closed, so the feeder learns the mixer let go.
struct StreamSource {
  std::shared_ptr<std::atomic<bool>> finished;
  RingConsumer<float> samples;
  std::shared_ptr<std::atomic<bool>> closed;

  StreamSource(std::shared_ptr<std::atomic<bool>> finished_flag, RingConsumer<float> ring,
               std::shared_ptr<std::atomic<bool>> closed_flag)
      : finished(std::move(finished_flag)), samples(std::move(ring)), closed(std::move(closed_flag)) {}
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;
  ~StreamSource() {
    if (closed) closed->store(true, std::memory_order_release);
  }
};

enum class AudioCommandKind : std::int32_t {
  stop = 0,
  pause = 1,
  resume = 2,
  set_stream_source = 3,
  set_source = 4,
  gain_ramp = 5,
};

// Moves by value through the command ring. Dropping one releases the source it carries.
struct AudioCommand {
  AudioCommandKind kind = AudioCommandKind::stop;
  float ramp_seconds = 0.0f;
  float target_gain = 0.0f;                     // gain_ramp
  std::unique_ptr<StreamSource> stream;         // set_stream_source
  std::unique_ptr<AudioSource> source;          // set_source

  static AudioCommand stop() { return {.kind = AudioCommandKind::stop}; }
  static AudioCommand pause() { return {.kind = AudioCommandKind::pause}; }
  static AudioCommand resume() { return {.kind = AudioCommandKind::resume}; }
  static AudioCommand set_stream(std::unique_ptr<StreamSource> s) {
    return {.kind = AudioCommandKind::set_stream_source, .stream = std::move(s)};
  }
  static AudioCommand set(std::unique_ptr<AudioSource> s) {
    return {.kind = AudioCommandKind::set_source, .source = std::move(s)};
  }
  static AudioCommand ramp(float target, float seconds) {
    return {.kind = AudioCommandKind::gain_ramp, .ramp_seconds = seconds, .target_gain = target};
  }
};

// A source the mixer let go of, carried back to the main thread, which drops it.
struct RetiredSource {
  std::unique_ptr<AudioSource> source;
  std::unique_ptr<StreamSource> stream;
};

// The mixer's ends of the four rings.
struct MixerParts {
  RingConsumer<AudioCommand> commands;
  RingProducer<RetiredSource> retired;
  RingConsumer<SynthMessage> messages;
  RingProducer<float> analysis;
};

// The main thread's ends.
struct OutputParts {
  RingProducer<AudioCommand> commands;
  RingConsumer<RetiredSource> retired;
  RingProducer<SynthMessage> messages;
  RingConsumer<float> analysis;
};

struct AudioRings {
  OutputParts output;
  MixerParts mixer;
};

// The four rings with their capacities of the program, made in the order command, message,
// retire, analysis.
AudioRings make_audio_rings();

// Push helpers for the main thread. Full: the element is dropped here (with any source it
// carries), one line goes to standard error and the result is false.
bool push_command(RingProducer<AudioCommand>& ring, AudioCommand command);
bool push_message(RingProducer<SynthMessage>& ring, const SynthMessage& message);

// Device sample conversion of one mixed value; saturating, NaN gives silence.
float convert_f32(float x);
std::int32_t convert_i32(float x);
std::int16_t convert_i16(float x);
std::uint16_t convert_u16(float x);

class Mixer {
 public:
  Mixer(MixerParts parts, std::shared_ptr<AudioStats> stats, float rate);
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // Applies every queued command, then delivers every queued message.
  void drain_queues();
  // Renders n frames (clamped to 1024) into left and right, feeds the analysis ring, counts.
  void render_block(std::uint32_t frames);
  // One frame's gain and fade step; returns that frame's multiplier.
  float advance_frame();

  // Device callbacks by sample format. `channels` is the device's (at least 1).
  void set_output_channels(std::uint16_t channels);
  void fill_output_f32(OutputBuffer& buffer, const CallbackTimes& times);
  void fill_output_i32(OutputBuffer& buffer, const CallbackTimes& times);
  void fill_output_i16(OutputBuffer& buffer, const CallbackTimes& times);
  void fill_output_u16(OutputBuffer& buffer, const CallbackTimes& times);

  std::span<const float> left() const { return left_; }
  std::span<const float> right() const { return right_; }
  float gain() const { return gain_; }
  float gain_step() const { return gain_step_; }
  float fade() const { return fade_; }
  bool playing() const { return playing_; }
  bool pausing() const { return pausing_; }
  bool has_source() const { return source_ != nullptr; }
  bool has_stream() const { return stream_ != nullptr; }
  std::uint64_t latest_playback_ns() const { return latest_playback_ns_; }

 private:
  template <typename Sample, SampleFormat format, Sample (*convert)(float)>
  void fill_output(OutputBuffer& buffer, const CallbackTimes& times);
  void retire(RetiredSource&& gone);
  void apply(AudioCommand& command);

  std::array<float, max_block_frames> left_{};
  std::array<float, max_block_frames> mono_{};
  std::array<float, max_block_frames> right_{};
  std::array<float, 2 * max_block_frames> interleaved_{};  // stream-source scratch
  std::shared_ptr<AudioStats> stats_;
  MixerParts rings_;
  std::unique_ptr<StreamSource> stream_;
  std::unique_ptr<AudioSource> source_;
  float gain_ = 1.0f;
  float gain_step_ = 1.0f;
  float fade_ = 0.0f;
  float fade_step_;
  float rate_;
  float target_gain_ = 1.0f;
  bool pausing_ = false;
  bool playing_ = false;
  std::uint16_t channels_ = 2;
  std::uint64_t latest_playback_ns_ = 0;
};

}  // namespace tessarin::audio
