// A one-message channel between a loader thread and the main thread. The sender sends at most
// once and learns whether anyone still listens; the receiver polls without blocking or waits
// until the message arrives or the sender is gone. Dropping either end closes it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace portfolio {

template <typename T>
class OneShot {
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> message;
    bool sender_gone = false;
    bool receiver_gone = false;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender() { close(); }
    // False (and the message dropped) when the receiver is gone.
    bool send(T message) {
      if (!state_) return false;
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_gone) return false;
      state_->message = std::move(message);
      state_->changed.notify_all();
      return true;
    }

   private:
    void close() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        state_->sender_gone = true;
      }
      state_->changed.notify_all();
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
      state_->message.reset();
    }
    std::optional<T> try_receive() {
      std::lock_guard lock(state_->mutex);
      return std::exchange(state_->message, std::nullopt);
    }
    // Blocks until the message arrives (returned) or the sender is gone without one (none).
    std::optional<T> wait() {
      std::unique_lock lock(state_->mutex);
      state_->changed.wait(lock, [this] { return state_->message.has_value() || state_->sender_gone; });
      return std::exchange(state_->message, std::nullopt);
    }

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace portfolio
