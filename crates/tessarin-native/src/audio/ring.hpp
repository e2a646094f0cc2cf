// Single-producer, single-consumer queue of fixed capacity shared by the main thread and the
// audio thread. Neither side ever waits, locks or allocates: a full ring hands the element back,
// an empty ring reports empty. Storage is made once by make_ring and never resized.
// Threading: exactly one producer thread and one consumer thread for the ring's whole life; each
// end is a move-only handle that must stay on its thread. The ring itself goes when both ends
// are gone; elements still queued then are released in index order.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace tessarin::audio {

template <typename T>
class Ring {
 public:
  explicit Ring(std::uint64_t capacity)
      : capacity_(std::max<std::uint64_t>(capacity, 1)),
        buffer_(std::make_unique<T[]>(static_cast<std::size_t>(capacity_))) {}
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  // Releases what is still queued, oldest first, then the slots.
  ~Ring() {
    const std::uint64_t write = write_.load(std::memory_order_acquire);
    for (std::uint64_t i = read_.load(std::memory_order_relaxed); i < write; ++i) {
      T released = std::move(slot(i));
      (void)released;
    }
  }

  // Producer. Stores the element and returns true, or returns false and leaves `value` as it was
  // when the ring is full.
  [[nodiscard]] bool push(T&& value) {
    const std::uint64_t write = write_.load(std::memory_order_relaxed);
    if (write - read_.load(std::memory_order_acquire) >= capacity_) return false;
    slot(write) = std::move(value);
    write_.store(write + 1, std::memory_order_release);
    return true;
  }

  // Consumer.
  std::optional<T> pop() {
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    if (read == write_.load(std::memory_order_acquire)) return std::nullopt;
    std::optional<T> value{std::move(slot(read))};
    read_.store(read + 1, std::memory_order_release);
    return value;
  }

  // Producer: stores as many leading samples as fit; the rest are dropped. Returns how many.
  std::uint64_t push_slice(std::span<const T> values)
    requires std::is_trivially_copyable_v<T>
  {
    const std::uint64_t write = write_.load(std::memory_order_relaxed);
    const std::uint64_t free = capacity_ - (write - read_.load(std::memory_order_acquire));
    const std::uint64_t n = std::min<std::uint64_t>(free, values.size());
    for (std::uint64_t i = 0; i < n; ++i) slot(write + i) = values[i];
    write_.store(write + n, std::memory_order_release);
    return n;
  }

  // Consumer: takes min(length, destination size) samples, oldest first. Returns how many.
  std::uint64_t pop_slice(std::span<T> destination)
    requires std::is_trivially_copyable_v<T>
  {
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    const std::uint64_t length = write_.load(std::memory_order_acquire) - read;
    const std::uint64_t n = std::min<std::uint64_t>(length, destination.size());
    for (std::uint64_t i = 0; i < n; ++i) destination[i] = slot(read + i);
    read_.store(read + n, std::memory_order_release);
    return n;
  }

  std::uint64_t capacity() const { return capacity_; }
  // Exact on the thread of either end for its own index; a snapshot otherwise.
  std::uint64_t read_index() const { return read_.load(std::memory_order_acquire); }
  std::uint64_t write_index() const { return write_.load(std::memory_order_acquire); }
  std::uint64_t size() const {
    const std::uint64_t read = read_.load(std::memory_order_acquire);
    return write_.load(std::memory_order_acquire) - read;
  }
  bool empty() const { return size() == 0; }

 private:
  T& slot(std::uint64_t index) { return buffer_[static_cast<std::size_t>(index % capacity_)]; }

  const std::uint64_t capacity_;  // never 0
  std::unique_ptr<T[]> buffer_;   // slots; element i lives in slot i mod capacity
  // Count of elements ever taken. Written only by the consumer, with release after it has moved
  // the element out; loaded with acquire by the producer before it reuses a slot.
  alignas(64) std::atomic<std::uint64_t> read_{0};
  // Count of elements ever put. Written only by the producer, with release after the slot is
  // filled; loaded with acquire by the consumer before it reads a slot.
  alignas(64) std::atomic<std::uint64_t> write_{0};
};

// The producer's end: push and push_slice.
template <typename T>
class RingProducer {
 public:
  RingProducer() = default;
  explicit RingProducer(std::shared_ptr<Ring<T>> ring) : ring_(std::move(ring)) {}
  [[nodiscard]] bool push(T&& value) { return ring_->push(std::move(value)); }
  std::uint64_t push_slice(std::span<const T> values) { return ring_->push_slice(values); }
  const Ring<T>& ring() const { return *ring_; }
  explicit operator bool() const { return ring_ != nullptr; }

 private:
  std::shared_ptr<Ring<T>> ring_;
};

// The consumer's end: pop and pop_slice.
template <typename T>
class RingConsumer {
 public:
  RingConsumer() = default;
  explicit RingConsumer(std::shared_ptr<Ring<T>> ring) : ring_(std::move(ring)) {}
  std::optional<T> pop() { return ring_->pop(); }
  std::uint64_t pop_slice(std::span<T> destination) { return ring_->pop_slice(destination); }
  const Ring<T>& ring() const { return *ring_; }
  explicit operator bool() const { return ring_ != nullptr; }

 private:
  std::shared_ptr<Ring<T>> ring_;
};

template <typename T>
struct RingEnds {
  RingProducer<T> producer;
  RingConsumer<T> consumer;
};

// The ring with all its storage, and its two ends. A capacity of 0 is taken as 1.
template <typename T>
RingEnds<T> make_ring(std::uint64_t capacity) {
  auto ring = std::make_shared<Ring<T>>(capacity);
  return {RingProducer<T>(ring), RingConsumer<T>(ring)};
}

}  // namespace tessarin::audio
