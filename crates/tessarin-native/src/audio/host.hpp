// The audio output layer: a host that reads a device's default output configuration and builds
// an output stream whose data and error callbacks run on a thread of the layer's own. The real
// host is ALSA (make_alsa_host); tests pass a fake. The layer does not mix or convert: it hands
// the callback a buffer in the device's format and writes what comes back.
// Threading: host and stream operations are called from one thread (the main thread); the
// callbacks run on the stream's thread. Dropping a stream stops its thread and joins it, then
// releases the callbacks on the dropping thread.
// Errors: operations return a text, empty on success; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tessarin::audio {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "i16", "f32", ...: the layer's name of a format.
const char* sample_format_name(SampleFormat format);

struct OutputConfig {
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 2;
  SampleFormat format = SampleFormat::F32;
};

// What a stream is built with; the buffer size is the layer's default.
struct StreamConfig {
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 2;
};

// An instant of the stream's monotonic clock.
struct StreamInstant {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

struct CallbackTimes {
  StreamInstant callback;  // when the call was made
  StreamInstant playback;  // when the buffer's first frame will be heard
};

// Interleaved samples, frame after frame, channel after channel.
struct OutputBuffer {
  SampleFormat format = SampleFormat::F32;
  void* data = nullptr;
  std::size_t samples = 0;  // length in samples, not bytes

  template <typename T>
  std::span<T> as() const {
    return {static_cast<T*>(data), samples};
  }
};

// Both run on the stream's thread. on_data must not block, allocate or make system calls.
class StreamCallbacks {
 public:
  virtual ~StreamCallbacks() = default;
  virtual void on_data(OutputBuffer& buffer, const CallbackTimes& times) = 0;
  virtual void on_error(std::string_view message) = 0;
};

class AudioStream {
 public:
  // Stops the stream's thread, waits for it, closes the device, then drops the callbacks.
  virtual ~AudioStream() = default;
  virtual std::string play() = 0;
  virtual std::string pause() = 0;
  virtual bool can_pause() const = 0;
  virtual bool is_paused() const = 0;
};

template <typename T>
struct HostResult {
  T value{};
  std::string error;  // empty on success
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual HostResult<OutputConfig> default_output_config(std::string_view device) = 0;
  // The stream does not run its data callback before play().
  virtual HostResult<std::unique_ptr<AudioStream>> build_output_stream(
      std::string_view device, const StreamConfig& config, SampleFormat format,
      std::unique_ptr<StreamCallbacks> callbacks) = 0;
};

// ALSA. Its own diagnostic printing is silenced once, when the first host is made.
std::shared_ptr<AudioHost> make_alsa_host();

}  // namespace tessarin::audio
