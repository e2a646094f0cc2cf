// [SECTION] device callback: the mixer moved onto the stream's thread
// [SECTION] construction and sample rate
// [SECTION] start, install, pause
// [SECTION] main-thread pushes
// [SECTION] per-frame steps
#include "audio/output.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace tessarin::audio {

namespace {

// [SECTION] device callback: the mixer moved onto the stream's thread

using FillOutput = void (Mixer::*)(OutputBuffer&, const CallbackTimes&);

class DeviceCallback final : public StreamCallbacks {
 public:
  DeviceCallback(std::unique_ptr<Mixer> mixer, FillOutput fill, std::shared_ptr<std::atomic<bool>> failed)
      : mixer_(std::move(mixer)), fill_(fill), failed_(std::move(failed)) {}

  void on_data(OutputBuffer& buffer, const CallbackTimes& times) override {
    ((*mixer_).*fill_)(buffer, times);
  }

  // The stream broke: one line, then the main thread releases the stream on its next frame.
  void on_error(std::string_view message) override {
    std::fprintf(stderr, "[tessarin-native] audio output: %.*s\n", static_cast<int>(message.size()),
                 message.data());
    failed_->store(true, std::memory_order_release);
  }

 private:
  std::unique_ptr<Mixer> mixer_;
  FillOutput fill_;
  std::shared_ptr<std::atomic<bool>> failed_;
};

// [SECTION] construction and sample rate

float initial_rate(const AudioOutputConfig& config, std::shared_ptr<AudioHost>& host) {
  if (config.offscreen) return fallback_sample_rate;
  if (!host) host = make_alsa_host();
  return query_sample_rate(*host);
}

}  // namespace

float query_sample_rate(AudioHost& host) {
  HostResult<OutputConfig> config = host.default_output_config(output_device);
  if (!config.error.empty()) return fallback_sample_rate;
  return static_cast<float>(config.value.sample_rate);
}

std::uint32_t stream_sample_rate(std::uint32_t device_rate, float output_rate) {
  if (!(std::fabs(static_cast<float>(device_rate) - output_rate) > 0.5f)) return device_rate;
  return !(output_rate > 0.0f)             ? 0u
         : output_rate >= 4294967295.0f ? 4294967295u
                                         : static_cast<std::uint32_t>(output_rate);
}

AudioOutput::AudioOutput(const AudioOutputConfig& config, std::shared_ptr<AudioHost> host)
    : analysis_(config.fft_size, config.smoothing, initial_rate(config, host)),
      stats_(std::make_shared<AudioStats>()),
      stream_failed_(std::make_shared<std::atomic<bool>>(false)),
      host_(std::move(host)),
      config_(config) {
  config_.fft_size = analysis_.fft_size();
  config_.smoothing = analysis_.smoothing();
  AudioRings rings = make_audio_rings();
  rings_ = std::move(rings.output);
  mixer_parts_.emplace(std::move(rings.mixer));
  sample_rate_ = analysis_.analysis().rate;
  offline_ = config.offscreen;
  needs_unlock_ = !offline_ && config.gesture_gated;
  started_ = !needs_unlock_;
}

AudioOutput::~AudioOutput() {
  // The stream first: its thread ends before the mixer it owns is released, here.
  stream_.reset();
  offline_mixer_.reset();
}

void AudioOutput::fail(const std::string& reason) {
  std::fprintf(stderr, "[tessarin-native] no sound: %s\n", reason.c_str());
  slot_ = OutputSlot::failed;
}

// [SECTION] start, install, pause

void AudioOutput::start() {
  if (slot_ != OutputSlot::not_started || !started_ || !mixer_parts_) return;
  MixerParts parts = std::move(*mixer_parts_);
  mixer_parts_.reset();
  stats_->rate.store(static_cast<double>(sample_rate_), std::memory_order_relaxed);
  if (!(sample_rate_ >= min_sample_rate)) {
    // Checked before the mixer exists: the fade and the source's filters need a real rate.
    char text[96];
    std::snprintf(text, sizeof text, "the sample rate %g Hz is too low", static_cast<double>(sample_rate_));
    fail(text);
    return;
  }
  auto mixer = std::make_unique<Mixer>(std::move(parts), stats_, sample_rate_);
  if (offline_) {
    offline_mixer_ = std::move(mixer);
    slot_ = OutputSlot::offline;
    return;
  }

  HostResult<OutputConfig> device = host_->default_output_config(output_device);
  if (!device.error.empty()) return fail(device.error);
  const OutputConfig& dc = device.value;

  const StreamConfig stream_config{.sample_rate = stream_sample_rate(dc.sample_rate, sample_rate_),
                                   .channels = dc.channels};

  FillOutput fill = nullptr;
  switch (dc.format) {
    case SampleFormat::I16: fill = &Mixer::fill_output_i16; break;
    case SampleFormat::I32: fill = &Mixer::fill_output_i32; break;
    case SampleFormat::U16: fill = &Mixer::fill_output_u16; break;
    case SampleFormat::F32: fill = &Mixer::fill_output_f32; break;
    default:
      return fail(std::string("unsupported sample format ") + sample_format_name(dc.format));
  }
  mixer->set_output_channels(std::max<std::uint16_t>(dc.channels, 1));

  auto callbacks = std::make_unique<DeviceCallback>(std::move(mixer), fill, stream_failed_);
  HostResult<std::unique_ptr<AudioStream>> built =
      host_->build_output_stream(output_device, stream_config, dc.format, std::move(callbacks));
  if (!built.error.empty() || !built.value) {
    return fail(built.error.empty() ? std::string("the output stream could not be built") : built.error);
  }
  if (std::string error = built.value->play(); !error.empty()) {
    built.value.reset();  // stops and joins the half-started stream, releases the mixer
    return fail(error);
  }
  stream_ = std::move(built.value);
  slot_ = OutputSlot::running;
}

void AudioOutput::install_source() {
  if (!started_ || !factory_) return;
  SourceFactory factory = std::move(factory_);
  factory_ = nullptr;
  start();
  std::unique_ptr<AudioSource> source = factory(sample_rate_);
  factory = nullptr;
  send_command(AudioCommand::set(std::move(source)));
  if (resume_wanted_) send_command(AudioCommand::resume());
}

void AudioOutput::set_paused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (slot_ != OutputSlot::running || !stream_) return;
  if (paused) {
    if (stream_->can_pause() && !stream_->is_paused()) (void)stream_->pause();
  } else {
    (void)stream_->play();
  }
}

// [SECTION] main-thread pushes

bool AudioOutput::send_command(AudioCommand command) {
  if (slot_ == OutputSlot::failed) return false;  // no consumer will ever come
  return push_command(rings_.commands, std::move(command));
}

bool AudioOutput::send_message(const SynthMessage& message) {
  if (slot_ == OutputSlot::failed) return false;
  return push_message(rings_.messages, message);
}

// [SECTION] per-frame steps

void AudioOutput::unlock(bool user_activation) {
  if (!user_activation || !needs_unlock_ || started_) return;
  started_ = true;
  if (resume_wanted_ || factory_) {
    start();
    install_source();
    if (resume_wanted_) send_command(AudioCommand::resume());
  }
}

void AudioOutput::release_retired() {
  while (auto retired = rings_.retired.pop()) {
    // Dropping it here frees the source (a stream source sets its closed flag first).
  }
}

void AudioOutput::handle_failure_or_mix(float dt) {
  const bool stream_failed = stream_failed_->exchange(false, std::memory_order_acq_rel);
  if (stream_failed && slot_ == OutputSlot::running) {
    stream_.reset();  // the layer stops its thread and waits for it
    slot_ = OutputSlot::failed;
    return;
  }
  if (slot_ != OutputSlot::offline || !offline_mixer_) return;
  const float wanted = std::round(sample_rate_ * dt);
  // Negative, NaN and infinite frame counts mix nothing; a finite count saturates.
  std::uint64_t frames = 0;
  if (std::isfinite(wanted) && wanted > 0.0f) {
    frames = wanted >= 18446744073709551615.0f ? UINT64_MAX : static_cast<std::uint64_t>(wanted);
  }
  offline_mixer_->drain_queues();
  while (frames > 0) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, max_block_frames));
    offline_mixer_->render_block(n);
    for (std::uint32_t i = 0; i < n; ++i) (void)offline_mixer_->advance_frame();
    frames -= n;
  }
}

void AudioOutput::analyse(float dt) {
  analysis_.fill_window(rings_.analysis);
  analysis_.step(sample_rate_, stats_->sounding.load(std::memory_order_relaxed),
                 stats_->source_frames.load(std::memory_order_relaxed), dt);
}

void AudioOutput::update(float dt) {
  release_retired();
  handle_failure_or_mix(dt);
  analyse(dt);
}

}  // namespace tessarin::audio
