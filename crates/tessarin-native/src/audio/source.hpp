// What a sound source offers the mixer, and the messages the main thread sends it.
// render and handle_message run on the audio thread: they must not allocate, lock, wait or make
// system calls. A source is made on the main thread by its SourceFactory and freed there too.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace tessarin::audio {

// 64 words; the first is a code whose meaning belongs to the source. The mixer forwards only the
// first `count` words (at most 64).
struct SynthMessage {
  std::array<float, 64> words{};
  std::uint8_t count = 0;
};

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Fills both buffers (they arrive zeroed, same length, at most 1024 frames) with the next frames.
  virtual void render(std::span<float> left, std::span<float> right) = 0;
  // One message's used words.
  virtual void handle_message(std::span<const float> words) = 0;
};

// One-shot maker of the source for the output's sample rate; the output calls it once it starts.
using SourceFactory = std::function<std::unique_ptr<AudioSource>(float sample_rate)>;

}  // namespace tessarin::audio
