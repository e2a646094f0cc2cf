// A multi-producer, single-consumer channel: copyable senders, one receiver with non-blocking and
// blocking receive. Sending never blocks; it fails (and drops the value) once the receiver is
// gone. A blocking receive returns none once every sender is gone and nothing is left.
//
// Threading: senders on any threads, the receiver on one. Errors: the send result only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace portfolio {

namespace channel_detail {
template <typename T>
struct State {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> values;
  std::uint64_t senders = 0;
  bool receiver = true;
};
}  // namespace channel_detail

template <typename T>
class ChannelSender {
 public:
  ChannelSender() = default;
  explicit ChannelSender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) { attach(); }
  ChannelSender(const ChannelSender& other) : state_(other.state_) { attach(); }
  ChannelSender(ChannelSender&& other) noexcept : state_(std::move(other.state_)) {}
  ChannelSender& operator=(ChannelSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~ChannelSender() { reset(); }

  // False (the value is dropped) when the receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver) return false;
      state_->values.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return true;
  }
  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->ready.notify_all();
    state_.reset();
  }

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  std::shared_ptr<channel_detail::State<T>> state_;
};

template <typename T>
class ChannelReceiver {
 public:
  ChannelReceiver() = default;
  explicit ChannelReceiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ChannelReceiver() { close(); }

  // Moves the oldest value into `out`; false when none waits.
  bool try_receive(T& out) {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (state_->values.empty()) return false;
    out = std::move(state_->values.front());
    state_->values.pop_front();
    return true;
  }
  // Waits for a value; false once no sender is left and nothing waits.
  bool receive(T& out) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->values.empty() || state_->senders == 0; });
    if (state_->values.empty()) return false;
    out = std::move(state_->values.front());
    state_->values.pop_front();
    return true;
  }
  // Refuses further sends; what is still waiting is handed back to the caller.
  std::deque<T> close() {
    std::deque<T> left;
    if (!state_) return left;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver = false;
      left.swap(state_->values);
    }
    state_.reset();
    return left;
  }
  bool open() const { return state_ != nullptr; }

 private:
  std::shared_ptr<channel_detail::State<T>> state_;
};

// A new channel: its first sender and its receiver.
template <typename T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace portfolio
