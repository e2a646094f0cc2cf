// [SECTION] rings and main-thread pushes
// [SECTION] sample conversion
// [SECTION] mixer: queues, blocks, gain and fade
// [SECTION] device callbacks
//
// Everything from the mixer section on runs on the audio thread (or on the main thread when
// mixing offline): no allocation, no locks, no logging, no system calls. It calls only the ring
// operations, the source's render and handle_message, and atomic stores on AudioStats.
#include "audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tessarin::audio {

// [SECTION] rings and main-thread pushes

AudioRings make_audio_rings() {
  // Each ring has one producer and one consumer. The output side gets the command and message
  // producers and the retired and analysis consumers; the mixer gets the opposite ends.
  auto commands = make_ring<AudioCommand>(command_ring_capacity);
  auto messages = make_ring<SynthMessage>(message_ring_capacity);
  auto retired = make_ring<RetiredSource>(retire_ring_capacity);
  auto analysis = make_ring<float>(analysis_ring_capacity);
  return {
      .output = {.commands = std::move(commands.producer),
                 .retired = std::move(retired.consumer),
                 .messages = std::move(messages.producer),
                 .analysis = std::move(analysis.consumer)},
      .mixer = {.commands = std::move(commands.consumer),
                .retired = std::move(retired.producer),
                .messages = std::move(messages.consumer),
                .analysis = std::move(analysis.producer)},
  };
}

bool push_command(RingProducer<AudioCommand>& ring, AudioCommand command) {
  if (ring.push(std::move(command))) return true;
  // `command` still holds its source; it is released when this function returns.
  std::fputs("[tessarin-native] the audio command queue is full\n", stderr);
  return false;
}

// Works on a copy, so the caller's message stays intact whether or not the push succeeds.
bool push_message(RingProducer<SynthMessage>& ring, const SynthMessage& message) {
  SynthMessage copy = message;
  if (ring.push(std::move(copy))) return true;
  std::fputs("[tessarin-native] the synth message queue is full\n", stderr);
  return false;
}

// [SECTION] sample conversion

float convert_f32(float x) { return std::isnan(x) ? 0.0f : x; }

// Scales by 2^31. As a float, 2147483647 rounds up to 2^31, so x = 1.0 gives a value the cast
// cannot hold; it is clamped to the maximum instead.
std::int32_t convert_i32(float x) {
  const float v = x * 2147483648.0f;
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Truncates toward zero; 1.0 maps to 32767, -1.0 to -32768 and NaN to 0.
std::int16_t convert_i16(float x) {
  const float v = x * 32768.0f;
  if (std::isnan(v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(v);
}

std::uint16_t convert_u16(float x) {
  // Flipping the sign bit shifts the signed range up: -32768 gives 0, 0 gives 32768 and 32767
  // gives 65535.
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(convert_i16(x)) ^ 0x8000u);
}

// [SECTION] mixer: queues, blocks, gain and fade

Mixer::Mixer(MixerParts parts, std::shared_ptr<AudioStats> stats, float rate)
    : stats_(std::move(stats)),
      rings_(std::move(parts)),
      fade_step_(1.0f / std::max(0.025f * rate, 1.0f)),
      rate_(rate) {}

void Mixer::retire(RetiredSource&& gone) {
  // An empty payload has nothing to free, so it takes no ring slot.
  if (!gone.source && !gone.stream) return;
  if (rings_.retired.push(std::move(gone))) return;
  // The audio thread never frees: with the retire ring full the source is abandoned.
  (void)gone.source.release();
  (void)gone.stream.release();
}

void Mixer::apply(AudioCommand& command) {
  switch (command.kind) {
    case AudioCommandKind::stop:
      retire({.stream = std::move(stream_)});
      retire({.source = std::move(source_)});
      break;
    case AudioCommandKind::pause:
      // A pause starts only while playing, so pausing a stopped mixer changes nothing. playing_
      // stays true until the fade reaches 0.
      pausing_ = playing_;
      break;
    case AudioCommandKind::resume:
      pausing_ = false;
      playing_ = true;
      break;
    case AudioCommandKind::set_stream_source:
      // The old stream goes to the retire ring before the assignment, because assigning over it
      // would destroy it on this thread. After either set command the mixer holds only one of
      // stream_ and source_.
      retire({.stream = std::move(stream_)});
      stream_ = std::move(command.stream);
      retire({.source = std::move(source_)});
      // Restarts the reported play position at 0 for the new stream.
      stats_->source_frames.store(0, std::memory_order_relaxed);
      break;
    case AudioCommandKind::set_source:
      retire({.source = std::move(source_)});
      source_ = std::move(command.source);
      retire({.stream = std::move(stream_)});
      stats_->source_frames.store(0, std::memory_order_relaxed);
      break;
    case AudioCommandKind::gain_ramp: {
      target_gain_ = command.target_gain;
      const float ramp = command.ramp_seconds;
      // A fixed step per frame lands the gain on time: 0 to 1 over 0.5 s at 48000 Hz is 1/24000
      // per frame. A zero, negative or NaN ramp uses a step of 1, which reaches any target within
      // 1 in a single frame.
      gain_step_ = ramp > 0.0f ? std::fabs(target_gain_ - gain_) / (ramp * rate_) : 1.0f;
      break;
    }
  }
  // A payload that does not belong to the command's kind goes back to be freed, not here.
  retire({.source = std::move(command.source), .stream = std::move(command.stream)});
}

// All commands run before any message, so messages reach whichever source is current after the
// commands. With no source they are dropped.
void Mixer::drain_queues() {
  while (auto command = rings_.commands.pop()) apply(*command);
  while (auto message = rings_.messages.pop()) {
    if (!source_) continue;
    // The count is clamped to words.size(), so a large count cannot read past the array.
    const std::size_t count = std::min<std::size_t>(message->count, message->words.size());
    source_->handle_message(std::span<const float>(message->words.data(), count));
  }
}

void Mixer::render_block(std::uint32_t frames) {
  // Both buffers are cleared first, so a stream that has fewer samples than asked plays silence
  // for the rest.
  const std::size_t n = std::min<std::uint32_t>(frames, max_block_frames);
  if (n == 0) return;
  std::fill_n(left_.begin(), n, 0.0f);
  std::fill_n(right_.begin(), n, 0.0f);
  if (playing_) {
    if (source_) {
      source_->render(std::span<float>(left_.data(), n), std::span<float>(right_.data(), n));
    } else if (stream_) {
      const std::uint64_t taken =
          stream_->samples.pop_slice(std::span<float>(interleaved_.data(), 2 * n));
      for (std::uint64_t i = 0; i < taken / 2; ++i) {
        left_[i] = interleaved_[2 * i];
        right_[i] = interleaved_[2 * i + 1];
      }
      // A finished stream stops playing only once its ring is empty, so its last samples are still
      // heard.
      if (stream_->finished && stream_->finished->load(std::memory_order_acquire) &&
          stream_->samples.ring().empty()) {
        playing_ = false;
      }
    }
  }
  const bool sounding = (source_ || stream_) && playing_;
  // A silent block still advances total_frames but not source_frames, and pushes nothing for
  // analysis.
  if (!sounding) {
    stats_->sounding.store(false, std::memory_order_relaxed);
    stats_->total_frames.fetch_add(n, std::memory_order_relaxed);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) mono_[i] = (left_[i] + right_[i]) * 0.5f;
  rings_.analysis.push_slice(std::span<const float>(mono_.data(), n));
  stats_->source_frames.fetch_add(n, std::memory_order_relaxed);
  stats_->sounding.store(true, std::memory_order_relaxed);
  stats_->total_frames.fetch_add(n, std::memory_order_relaxed);
}

float Mixer::advance_frame() {
  // Gain moves linearly by gain_step_ and snaps to the target once it is within one step.
  if (gain_ != target_gain_) {
    const float d = target_gain_ - gain_;
    if (gain_step_ >= std::fabs(d)) {
      gain_ = target_gain_;
    } else {
      gain_ += d > 0.0f ? gain_step_ : -gain_step_;
    }
  }
  // Fading out takes about 25 ms, or 1/fade_step_ frames, and playback stops at 0. A resume clears
  // pausing_ and fades back up from wherever fade_ stood.
  if (pausing_) {
    fade_ = std::max(fade_ - fade_step_, 0.0f);
    if (fade_ <= 0.0f) {
      pausing_ = false;
      playing_ = false;
    }
  } else if (playing_) {
    fade_ = std::min(fade_ + fade_step_, 1.0f);
  }
  return gain_ * fade_;
}

// [SECTION] device callbacks

namespace {

std::uint64_t instant_ns(const StreamInstant& t) {
  // Negative instants read 0, and instants past 2^64 ns saturate at the maximum, so the sum below
  // cannot wrap.
  if (t.seconds < 0) return 0;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const auto seconds = static_cast<std::uint64_t>(t.seconds);
  if (seconds > (max - t.nanoseconds) / 1'000'000'000u) return max;
  return seconds * 1'000'000'000u + t.nanoseconds;
}

}  // namespace

// Zero channels become one, so fill_output never divides frames by zero.
void Mixer::set_output_channels(std::uint16_t channels) { channels_ = std::max<std::uint16_t>(channels, 1); }

template <typename Sample, SampleFormat format, Sample (*convert)(float)>
void Mixer::fill_output(OutputBuffer& buffer, const CallbackTimes& times) {
  // Playback instants never go backwards: the latest one seen is held. A callback instant later
  // than playback reports a latency of 0.
  const std::uint64_t playback = std::max(instant_ns(times.playback), latest_playback_ns_);
  latest_playback_ns_ = playback;
  // A mismatched format would write the buffer as the wrong type, so the process aborts.
  if (buffer.format != format) {
    std::fputs("[tessarin-native] host supplied incorrect sample type\n", stderr);
    std::abort();
  }
  const std::uint64_t callback = instant_ns(times.callback);
  stats_->latency_ns.store(playback < callback ? 0 : playback - callback, std::memory_order_relaxed);
  drain_queues();
  const std::span<Sample> samples = buffer.as<Sample>();
  if (samples.empty()) return;
  const std::size_t c = channels_;
  // Samples are filled one chunk at a time, because render_block renders at most max_block_frames
  // frames per call.
  const std::size_t chunk = c * max_block_frames;
  for (std::size_t start = 0; start < samples.size(); start += chunk) {
    const std::size_t k = std::min(chunk, samples.size() - start);
    const std::size_t frames = k / c;
    if (frames == 0) continue;
    render_block(static_cast<std::uint32_t>(frames));
    Sample* out = samples.data() + start;
    for (std::size_t i = 0; i < frames; ++i) {
      const float m = advance_frame();
      const float l = m * left_[i];
      const float r = m * right_[i];
      // Even channels take left and odd channels right, so mono gets only left and 6 channels get
      // L R L R L R.
      for (std::size_t j = 0; j < c; ++j) out[i * c + j] = convert((j & 1) ? r : l);
    }
  }
}

void Mixer::fill_output_f32(OutputBuffer& buffer, const CallbackTimes& times) {
  fill_output<float, SampleFormat::F32, convert_f32>(buffer, times);
}
void Mixer::fill_output_i32(OutputBuffer& buffer, const CallbackTimes& times) {
  fill_output<std::int32_t, SampleFormat::I32, convert_i32>(buffer, times);
}
void Mixer::fill_output_i16(OutputBuffer& buffer, const CallbackTimes& times) {
  fill_output<std::int16_t, SampleFormat::I16, convert_i16>(buffer, times);
}
void Mixer::fill_output_u16(OutputBuffer& buffer, const CallbackTimes& times) {
  fill_output<std::uint16_t, SampleFormat::U16, convert_u16>(buffer, times);
}

}  // namespace tessarin::audio
