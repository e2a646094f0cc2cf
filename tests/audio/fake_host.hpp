// Test doubles: an output layer whose stream runs callbacks only when the test says so, and a
// sound source that plays constants and records what the mixer asked of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/host.hpp"
#include "audio/source.hpp"

namespace tessarin::audio::testing {

struct FakeStreamLog {
  bool destroyed = false;
  int plays = 0;
  int pauses = 0;
};

class FakeStream final : public AudioStream {
 public:
  FakeStream(std::unique_ptr<StreamCallbacks> callbacks, std::shared_ptr<FakeStreamLog> log,
             std::string play_error, bool can_pause)
      : callbacks_(std::move(callbacks)), log_(std::move(log)), play_error_(std::move(play_error)),
        can_pause_(can_pause) {}
  ~FakeStream() override { log_->destroyed = true; }

  std::string play() override {
    ++log_->plays;
    paused_ = false;
    return play_error_;
  }
  std::string pause() override {
    ++log_->pauses;
    paused_ = true;
    return {};
  }
  bool can_pause() const override { return can_pause_; }
  bool is_paused() const override { return paused_; }

  void run(OutputBuffer& buffer, const CallbackTimes& times = {}) { callbacks_->on_data(buffer, times); }
  void fail(std::string_view message) { callbacks_->on_error(message); }

 private:
  std::unique_ptr<StreamCallbacks> callbacks_;
  std::shared_ptr<FakeStreamLog> log_;
  std::string play_error_;
  bool can_pause_;
  bool paused_ = false;
};

class FakeHost final : public AudioHost {
 public:
  HostResult<OutputConfig> config{.value = {}};
  std::string build_error;
  std::string play_error;
  bool can_pause = true;
  int config_queries = 0;
  std::vector<StreamConfig> built;  // what each build asked for
  FakeStream* stream = nullptr;     // the last stream built (owned by the caller)
  std::shared_ptr<FakeStreamLog> log = std::make_shared<FakeStreamLog>();

  HostResult<OutputConfig> default_output_config(std::string_view) override {
    ++config_queries;
    return config;
  }

  HostResult<std::unique_ptr<AudioStream>> build_output_stream(
      std::string_view, const StreamConfig& c, SampleFormat, std::unique_ptr<StreamCallbacks> callbacks) override {
    built.push_back(c);
    if (!build_error.empty()) return {.error = build_error};
    auto s = std::make_unique<FakeStream>(std::move(callbacks), log, play_error, can_pause);
    stream = s.get();
    return {.value = std::move(s)};
  }
};

struct SourceLog {
  std::vector<std::size_t> renders;           // frames asked per render call
  std::vector<std::vector<float>> messages;   // words of each message
  int drops = 0;
  void* self = nullptr;  // the last source made with this log
};

// Plays `left` and `right` constants; drops bump the log's drop count.
class ScriptedSource final : public AudioSource {
 public:
  ScriptedSource(std::shared_ptr<SourceLog> log, float left = 0.5f, float right = -0.25f)
      : log_(std::move(log)), left_(left), right_(right) {
    log_->self = this;
  }
  ~ScriptedSource() override { ++log_->drops; }
  void render(std::span<float> l, std::span<float> r) override {
    log_->renders.push_back(l.size());
    for (float& v : l) v = left_;
    for (float& v : r) v = right_;
  }
  void handle_message(std::span<const float> words) override {
    log_->messages.emplace_back(words.begin(), words.end());
  }

 private:
  std::shared_ptr<SourceLog> log_;
  float left_;
  float right_;
};

}  // namespace tessarin::audio::testing
