// A vector-like list of plain records whose storage is either its own or memory lent to it (a
// mapped upload buffer's range), so that a frame's records are written where the GPU copies them
// from. Pushing past lent storage moves the records so far, in order, into the list's own
// storage, which grows as a vector's does; the lent memory is not written again.
//
// The lender keeps lent memory valid while the list points into it and hands the list other
// storage (`use`) before it reuses that memory. Threading: one thread at a time. Errors: none.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

namespace portfolio {

template <class T>
class InstanceList {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  InstanceList() = default;
  // Empty, in its own storage of `capacity` records.
  explicit InstanceList(std::size_t capacity)
      : own_(std::make_unique_for_overwrite<T[]>(capacity)), own_capacity_(capacity), data_(own_.get()),
        capacity_(capacity) {}
  InstanceList(InstanceList&& other) noexcept { *this = std::move(other); }
  InstanceList& operator=(InstanceList&& other) noexcept {
    if (this == &other) return *this;
    own_ = std::move(other.own_);
    own_capacity_ = std::exchange(other.own_capacity_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  void push_back(const T& value) { emplace_back(value); }
  // Appends a copy of `value` and returns it, for the caller to finish in place.
  T& emplace_back(const T& value) {
    if (size_ == capacity_) [[unlikely]] {
      const T copy = value;  // `value` may be one of the records that move
      grow();
      return *std::construct_at(data_ + size_++, copy);
    }
    return *std::construct_at(data_ + size_++, value);
  }
  void clear() { size_ = 0; }
  // The storage past the last record, where records may be written in place before `commit`
  // counts them; empty once sealed. A push or `use` may overwrite what was not committed.
  std::span<T> spare() { return {data_ + size_, capacity_ - size_}; }
  // Counts the first `count` records of `spare()` (at most its size) as pushed.
  void commit(std::size_t count) { size_ += std::min(count, capacity_ - size_); }

  // Empties the list, which from now on writes into `storage`, or into its own storage when
  // `storage` is empty.
  void use(std::span<T> storage) {
    size_ = 0;
    data_ = storage.empty() ? own_.get() : storage.data();
    capacity_ = storage.empty() ? own_capacity_ : storage.size();
  }
  // Whether the records are in `storage` (lent through `use` and not outgrown).
  bool in(std::span<const T> storage) const { return !storage.empty() && data_ == storage.data(); }
  // The records stay readable where they are, but the next push first moves them into the list's
  // own storage: lent memory that went back to its lender is not written again.
  void seal() { capacity_ = size_; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

 private:
  // Room for one more record in own storage: the records move there from lent storage, and own
  // storage doubles when full.
  void grow() {
    if (size_ >= own_capacity_) {
      const std::size_t bigger = std::max<std::size_t>({2 * own_capacity_, size_ + 1, 16});
      std::unique_ptr<T[]> storage = std::make_unique_for_overwrite<T[]>(bigger);
      std::copy(data_, data_ + size_, storage.get());
      own_ = std::move(storage);
      own_capacity_ = bigger;
    } else if (data_ != own_.get()) {
      std::copy(data_, data_ + size_, own_.get());
    }
    data_ = own_.get();
    capacity_ = own_capacity_;
  }

  std::unique_ptr<T[]> own_;
  std::size_t own_capacity_ = 0;
  T* data_ = nullptr;         // own_ or lent storage
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // of the storage at data_ (the size once sealed)
};

}  // namespace portfolio
