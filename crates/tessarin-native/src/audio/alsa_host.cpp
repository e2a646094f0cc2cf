// [SECTION] formats and error silencing
// [SECTION] default output configuration
// [SECTION] stream: set-up, thread loop, play and pause
//
// The ALSA output layer. The stream's thread ("tessarin-audio") waits for the device, calls the
// data callback with a period-sized buffer allocated at set-up, and writes it; underruns and
// suspends are recovered here. Play and pause are requests the thread carries out itself, so
// the PCM handle is touched by one thread at a time: the stream's thread while it runs, the
// owning thread before it starts and after it is joined.
#include <alsa/asoundlib.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/host.hpp"

namespace tessarin::audio {

// [SECTION] formats and error silencing

const char* sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "i8";
    case SampleFormat::I16: return "i16";
    case SampleFormat::I32: return "i32";
    case SampleFormat::I64: return "i64";
    case SampleFormat::U8: return "u8";
    case SampleFormat::U16: return "u16";
    case SampleFormat::U32: return "u32";
    case SampleFormat::U64: return "u64";
    case SampleFormat::F32: return "f32";
    case SampleFormat::F64: return "f64";
  }
  return "unknown";
}

namespace {

// make_alsa_host installs this as ALSA's library error handler, so ALSA prints nothing itself.
// Errors reach callers as messages built from return codes.
void silent_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

// Pairs a sample format with its ALSA format and its bytes per sample; the byte count sizes the
// period buffer and steps the write pointer.
struct FormatEntry {
  SampleFormat format;
  snd_pcm_format_t alsa;
  std::size_t bytes;
};

// In order of preference for the default configuration.
constexpr FormatEntry format_table[] = {
    {SampleFormat::F32, SND_PCM_FORMAT_FLOAT_LE, 4}, {SampleFormat::I32, SND_PCM_FORMAT_S32_LE, 4},
    {SampleFormat::I16, SND_PCM_FORMAT_S16_LE, 2},   {SampleFormat::U16, SND_PCM_FORMAT_U16_LE, 2},
    {SampleFormat::F64, SND_PCM_FORMAT_FLOAT64_LE, 8}, {SampleFormat::I8, SND_PCM_FORMAT_S8, 1},
    {SampleFormat::U8, SND_PCM_FORMAT_U8, 1},          {SampleFormat::U32, SND_PCM_FORMAT_U32_LE, 4},
};

// Returns a pointer into the static table, or null for I64 and U64, which the table lacks.
const FormatEntry* find_format(SampleFormat format) {
  for (const FormatEntry& e : format_table) {
    if (e.format == format) return &e;
  }
  return nullptr;
}

std::string alsa_error(const char* what, int err) { return std::string(what) + ": " + snd_strerror(err); }

// A device name as the messages show it: "default".
std::string quoted(std::string_view device) { return "\"" + std::string(device) + "\""; }

// Names the device in front of a reason that does not name it yet.
std::string on_device(std::string_view device, const std::string& reason) {
  return quoted(device) + ": " + reason;
}

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const {
    if (pcm) snd_pcm_close(pcm);
  }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
  void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

// Opens for playback in non-blocking mode, so later calls return -EAGAIN instead of blocking.
// write_period waits with snd_pcm_wait and handles that code.
HostResult<Pcm> open_pcm(std::string_view device) {
  snd_pcm_t* raw = nullptr;
  const std::string name(device);
  const int err = snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) return {.error = quoted(device) + " does not open: " + snd_strerror(err)};
  return {.value = Pcm(raw)};
}

HwParams make_hw_params() {
  snd_pcm_hw_params_t* p = nullptr;
  if (snd_pcm_hw_params_malloc(&p) < 0) return nullptr;
  return HwParams(p);
}

// [SECTION] default output configuration

// ALSA has no notion of a default configuration: take 48 kHz (else 44.1 kHz, else the nearest
// the device offers), stereo when offered (else the smallest count), and the first format of
// format_table the device accepts.
HostResult<OutputConfig> read_default_config(snd_pcm_t* pcm) {
  // hw_params_any fills in the full configuration space. The test calls below only query it, so
  // format, channels and rate are each chosen without being narrowed by the others.
  HwParams hw = make_hw_params();
  if (!hw) return {.error = "out of memory"};
  int err = snd_pcm_hw_params_any(pcm, hw.get());
  if (err < 0) return {.error = alsa_error("no configuration", err)};
  OutputConfig config;
  bool found = false;
  for (const FormatEntry& e : format_table) {
    if (snd_pcm_hw_params_test_format(pcm, hw.get(), e.alsa) == 0) {
      config.format = e.format;
      found = true;
      break;
    }
  }
  if (!found) return {.error = "no sample format the layer knows"};
  unsigned int channels = 2;
  // A test returns 0 when the value is supported; otherwise the device's minimum channel count is
  // taken.
  if (snd_pcm_hw_params_test_channels(pcm, hw.get(), 2) != 0) {
    err = snd_pcm_hw_params_get_channels_min(hw.get(), &channels);
    if (err < 0) return {.error = alsa_error("no channel count", err)};
  }
  config.channels = static_cast<std::uint16_t>(std::min(channels, 65535u));
  unsigned int rate = 0;
  if (snd_pcm_hw_params_test_rate(pcm, hw.get(), 48000, 0) == 0) {
    rate = 48000;
  } else if (snd_pcm_hw_params_test_rate(pcm, hw.get(), 44100, 0) == 0) {
    rate = 44100;
  } else {
    rate = 48000;
    int dir = 0;
    err = snd_pcm_hw_params_set_rate_near(pcm, hw.get(), &rate, &dir);
    if (err < 0) return {.error = alsa_error("no sample rate", err)};
  }
  config.sample_rate = rate;
  return {.value = config};
}

StreamInstant now_instant() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return {.seconds = ts.tv_sec, .nanoseconds = static_cast<std::uint32_t>(ts.tv_nsec)};
}

// Carries whole seconds out of the nanoseconds and expects t.nanoseconds below one second. For
// example, 900,000,000 ns plus 250,000,000 gives one more second and 150,000,000 ns.
StreamInstant add_ns(StreamInstant t, std::uint64_t ns) {
  const std::uint64_t total = t.nanoseconds + ns;
  t.seconds += static_cast<std::int64_t>(total / 1'000'000'000u);
  t.nanoseconds = static_cast<std::uint32_t>(total % 1'000'000'000u);
  return t;
}

// [SECTION] stream: set-up, thread loop, play and pause

class AlsaStream final : public AudioStream {
 public:
  // The thread starts last, after every member is built. request_ is still idle, so the thread
  // waits until play, pause or the destructor changes it.
  AlsaStream(Pcm pcm, std::unique_ptr<StreamCallbacks> callbacks, const FormatEntry& format,
             unsigned int rate, unsigned int channels, snd_pcm_uframes_t period, bool can_pause)
      : pcm_(std::move(pcm)),
        callbacks_(std::move(callbacks)),
        format_(format),
        rate_(rate),
        channels_(channels),
        period_(period),
        can_pause_(can_pause),
        buffer_(static_cast<std::size_t>(period) * channels * format.bytes) {
    thread_ = std::thread([this] { run(); });
  }

  // Stop is stored and waiters are woken before the join, so a waiting or writing thread leaves
  // its loop. Only after the join does the owner drop the PCM and destroy the callbacks the thread
  // was calling.
  ~AlsaStream() override {
    request_.store(Request::stop, std::memory_order_release);
    request_.notify_all();
    if (thread_.joinable()) thread_.join();
    snd_pcm_drop(pcm_.get());
    pcm_.reset();
    callbacks_.reset();
  }

  // Refused once an unrecoverable error has been reported; otherwise it only records the request
  // for the thread.
  std::string play() override {
    if (broken_.load(std::memory_order_acquire)) return "the stream has stopped";
    set_request(Request::play);
    return {};
  }

  std::string pause() override {
    if (!can_pause_) return "the device cannot pause";
    set_request(Request::pause);
    return {};
  }

  bool can_pause() const override { return can_pause_; }
  // Reports the requested state, which can come before the device has actually paused.
  bool is_paused() const override { return request_.load(std::memory_order_acquire) == Request::pause; }

 private:
  enum class Request { idle, play, pause, stop };

  // The compare-exchange loop never overwrites stop, so play or pause after the destructor has
  // begun is ignored. A failed exchange reloads current and retries.
  void set_request(Request r) {
    Request current = request_.load(std::memory_order_acquire);
    while (current != Request::stop && !request_.compare_exchange_weak(current, r)) {
    }
    request_.notify_all();
  }

  // broken_ is set before the callback runs, so play refuses from then on and the run loop goes to
  // sleep.
  void report(const std::string& message) {
    broken_.store(true, std::memory_order_release);
    callbacks_->on_error(message);
  }

  // Returns false when the error could not be recovered (already reported).
  bool recover(int err, const char* what) {
    // -EAGAIN is not an error in non-blocking mode. Other codes go to snd_pcm_recover in silent
    // mode, which handles underruns and suspends. Anything it cannot recover is reported once and
    // leaves the thread waiting.
    if (err == -EAGAIN) return true;
    const int r = snd_pcm_recover(pcm_.get(), err, 1);
    if (r < 0) {
      report(alsa_error(what, err));
      return false;
    }
    return true;
  }

  // Carries out requests. Idle and broken states wait on request_ without polling; pause pauses
  // the device once and waits; play writes periods until the request changes.
  void run() {
    pthread_setname_np(pthread_self(), "tessarin-audio");
    bool device_paused = false;
    for (;;) {
      const Request request = request_.load(std::memory_order_acquire);
      if (request == Request::stop) return;
      // wait returns only once request_ differs from the value just read, so a broken or idle
      // stream sleeps until a new request, such as the destructor's stop, arrives.
      if (broken_.load(std::memory_order_relaxed) || request == Request::idle) {
        request_.wait(request, std::memory_order_acquire);
        continue;
      }
      if (request == Request::pause) {
        // Only a running PCM is paused, and device_paused is set only when the pause succeeds, so
        // a failed pause is not undone on resume.
        if (!device_paused && snd_pcm_state(pcm_.get()) == SND_PCM_STATE_RUNNING) {
          device_paused = snd_pcm_pause(pcm_.get(), 1) == 0;
        }
        request_.wait(Request::pause, std::memory_order_acquire);
        continue;
      }
      if (device_paused) {
        // If unpausing fails, the PCM is prepared again so that the next writes can restart it.
        if (snd_pcm_pause(pcm_.get(), 0) < 0) snd_pcm_prepare(pcm_.get());
        device_paused = false;
      }
      // A false return (stop seen, or an error reported) needs nothing more here; the next pass
      // reads the request and broken_ again.
      if (!write_period()) continue;
    }
  }

  bool write_period() {
    // The 100 ms timeout bounds how long a stop or pause request can go unseen.
    const int waited = snd_pcm_wait(pcm_.get(), 100);
    if (waited < 0) return recover(waited, "waiting for the device");
    if (waited == 0) return true;  // timeout: look at the request again
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
    if (avail < 0) return recover(static_cast<int>(avail), "device state");
    // While the PCM runs, the thread waits until a full period fits. When it is not running, for
    // example just prepared or recovered, the period is written at once.
    if (static_cast<snd_pcm_uframes_t>(avail) < period_ &&
        snd_pcm_state(pcm_.get()) == SND_PCM_STATE_RUNNING) {
      return true;
    }
    CallbackTimes times;
    times.callback = now_instant();
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_.get(), &delay) < 0 || delay < 0) delay = 0;
    // Frames still queued ahead of this period, converted to nanoseconds: 480 frames at 48000 Hz
    // add 480 * 1e9 / 48000 = 10,000,000 ns.
    times.playback = add_ns(times.callback, static_cast<std::uint64_t>(delay) * 1'000'000'000u / rate_);
    OutputBuffer buffer{.format = format_.format, .data = buffer_.data(),
                        .samples = static_cast<std::size_t>(period_) * channels_};
    callbacks_->on_data(buffer, times);

    const unsigned char* data = buffer_.data();
    snd_pcm_uframes_t left = period_;
    while (left > 0) {
      // Checked between partial writes so that a full device does not hold up the destructor's
      // join.
      if (request_.load(std::memory_order_acquire) == Request::stop) return false;
      const snd_pcm_sframes_t written = snd_pcm_writei(pcm_.get(), data, left);
      // The device buffer is full in non-blocking mode, so the thread waits for space and retries
      // the remaining frames.
      if (written == -EAGAIN) {
        snd_pcm_wait(pcm_.get(), 100);
        continue;
      }
      if (written < 0) {
        if (!recover(static_cast<int>(written), "writing to the device")) return false;
        continue;
      }
      left -= static_cast<snd_pcm_uframes_t>(written);
      // Advances by frames written times bytes per frame: 100 stereo f32 frames move the pointer
      // 800 bytes.
      data += static_cast<std::size_t>(written) * channels_ * format_.bytes;
    }
    return true;
  }

  Pcm pcm_;
  std::unique_ptr<StreamCallbacks> callbacks_;
  FormatEntry format_;
  unsigned int rate_;
  unsigned int channels_;
  snd_pcm_uframes_t period_;
  bool can_pause_;
  std::vector<unsigned char> buffer_;  // one period, made at set-up
  // The only control value shared by the owner and the thread; C++20 atomic wait and notify let
  // the thread sleep on it.
  std::atomic<Request> request_{Request::idle};
  std::atomic<bool> broken_{false};  // an unrecoverable error was reported
  std::thread thread_;
};

class AlsaHost final : public AudioHost {
 public:
  HostResult<OutputConfig> default_output_config(std::string_view device) override {
    HostResult<Pcm> pcm = open_pcm(device);
    if (!pcm.error.empty()) return {.error = pcm.error};
    HostResult<OutputConfig> config = read_default_config(pcm.value.get());
    if (!config.error.empty()) config.error = on_device(device, config.error);
    return config;
  }

  HostResult<std::unique_ptr<AudioStream>> build_output_stream(
      std::string_view device, const StreamConfig& config, SampleFormat format,
      std::unique_ptr<StreamCallbacks> callbacks) override {
    const FormatEntry* entry = find_format(format);
    if (!entry) return {.error = std::string("unsupported sample format ") + sample_format_name(format)};
    HostResult<Pcm> opened = open_pcm(device);
    if (!opened.error.empty()) return {.error = opened.error};
    snd_pcm_t* pcm = opened.value.get();
    HwParams hw = make_hw_params();
    if (!hw) return {.error = on_device(device, "out of memory")};
    int err = snd_pcm_hw_params_any(pcm, hw.get());
    // Each step runs only while the previous ones have succeeded, so the first error code is the
    // one reported.
    if (err >= 0) err = snd_pcm_hw_params_set_access(pcm, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0) err = snd_pcm_hw_params_set_format(pcm, hw.get(), entry->alsa);
    if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm, hw.get(), config.channels);
    if (err >= 0) err = snd_pcm_hw_params_set_rate(pcm, hw.get(), config.sample_rate, 0);
    if (err < 0) return {.error = on_device(device, alsa_error("the stream configuration is not supported", err))};
    // About 10 ms periods, four of them: low latency without running the thread too often.
    snd_pcm_uframes_t period = std::max(config.sample_rate / 100u, 64u);
    int dir = 0;
    // The near setters may change the period and buffer sizes; the period actually set is read
    // back after snd_pcm_hw_params.
    snd_pcm_hw_params_set_period_size_near(pcm, hw.get(), &period, &dir);
    snd_pcm_uframes_t buffer = period * 4;
    snd_pcm_hw_params_set_buffer_size_near(pcm, hw.get(), &buffer);
    err = snd_pcm_hw_params(pcm, hw.get());
    if (err < 0) return {.error = on_device(device, alsa_error("the stream could not be set up", err))};
    snd_pcm_hw_params_get_period_size(hw.get(), &period, &dir);
    // If the device reports a zero period, 256 frames are used so that the period buffer is not
    // empty.
    if (period == 0) period = 256;
    const bool can_pause = snd_pcm_hw_params_can_pause(hw.get()) == 1;
    err = snd_pcm_prepare(pcm);
    if (err < 0) return {.error = on_device(device, alsa_error("the stream could not be prepared", err))};
    // The stream takes the PCM handle and the callbacks; from here on its thread owns the PCM
    // until it is joined.
    return {.value = std::make_unique<AlsaStream>(std::move(opened.value), std::move(callbacks), *entry,
                                                  config.sample_rate, config.channels, period, can_pause)};
  }
};

}  // namespace

// call_once installs the silent error handler once per process, since ALSA's handler is
// process-wide. Each call still returns a new host.
std::shared_ptr<AudioHost> make_alsa_host() {
  static std::once_flag silenced;
  std::call_once(silenced, [] { snd_lib_error_set_handler(silent_alsa_errors); });
  return std::make_shared<AlsaHost>();
}

}  // namespace tessarin::audio
