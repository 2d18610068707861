#pragma once

// A fixed-capacity history of N values of T that overwrites its oldest value
// when full. Logical index 0 is the oldest held value, count()-1 the newest.
// Storage is inline (no heap); reads never change the buffer. Not
// thread-safe: the owning nanoapp uses it on its event thread.

#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename T, uint32_t N>
class RingBuffer {
  static_assert(N > 0, "a ring buffer holds at least one value");

 public:
  RingBuffer() : storage_{} {}

  // Writes the newest value, replacing the oldest when full.
  void PushBack(const T& value) {
    storage_[head_] = value;
    if (count_ < N) ++count_;
    head_ = head_ + 1 == N ? 0 : head_ + 1;
  }

  // Copies the value at logical `index` (0 = oldest); false, `out` untouched,
  // when index >= count().
  bool GetValueAtIndex(uint32_t index, T* out) const {
    if (index >= count_) return false;
    *out = storage_[Slot(index)];
    return true;
  }

  // Offset 0 is the newest value; false when offset >= count().
  bool GetLatestValueWithOffset(uint32_t offset, T* out) const {
    if (offset >= count_) return false;
    return GetValueAtIndex(count_ - 1 - offset, out);
  }

  // Copies the newest n values into out[0..n-1], oldest first; false and
  // nothing written unless 1 <= n <= count().
  bool GetLatestTimeOrderedValues(uint32_t n, T* out) const {
    if (n == 0 || n > count_) return false;
    const uint32_t first = Slot(count_ - n);
    const uint32_t run = N - first < n ? N - first : n;
    CopyRun(out, first, run);
    if (run < n) CopyRun(out + run, 0, n - run);
    return true;
  }

  // The value at `index`, clamped to the newest (to slot 0's initial value
  // when empty); never fails.
  const T& UnsafeGetValueAtIndex(uint32_t index) const {
    if (count_ == 0) return storage_[0];
    if (index >= count_) index = count_ - 1;
    return storage_[Slot(index)];
  }

  // Forgets every value (the storage keeps its bytes).
  void Clear() {
    head_ = 0;
    count_ = 0;
  }
  bool full() const { return count_ == N; }

  uint32_t count() const { return count_; }
  static constexpr uint32_t capacity() { return N; }

  // Read-only walk from the oldest value; any position past the newest
  // equals end().
  class iterator {
   public:
    iterator(const RingBuffer* buffer, int32_t index) : buffer_(buffer), index_(index) {}
    const T& operator*() const {
      return buffer_->UnsafeGetValueAtIndex(static_cast<uint32_t>(index_));
    }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    // Both indexes lie outside 0..count-1 of their buffers.
    bool BothInvalid(const iterator& other) const {
      return static_cast<uint32_t>(index_) >= buffer_->count_ &&
             static_cast<uint32_t>(other.index_) >= other.buffer_->count_;
    }
    // Both past the newest, or both before the oldest.
    bool SameInvalidity(const iterator& other) const {
      const auto past = [](const iterator& it) {
        return it.index_ >= static_cast<int32_t>(it.buffer_->count_);
      };
      return (past(*this) && past(other)) || (index_ < 0 && other.index_ < 0);
    }
    bool operator==(const iterator& other) const {
      if (buffer_ != other.buffer_) return false;
      if (BothInvalid(other) && SameInvalidity(other)) return true;
      return index_ == other.index_;
    }
    bool operator!=(const iterator& other) const { return !(*this == other); }
    int32_t index() const { return index_; }

   private:
    const RingBuffer* buffer_;
    int32_t index_;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, static_cast<int32_t>(count_)); }

 private:
  uint32_t Slot(uint32_t index) const { return (head_ - count_ + index + N) % N; }
  void CopyRun(T* out, uint32_t first, uint32_t length) const {
    if constexpr (std::is_trivially_copyable_v<T>) {
      std::memcpy(out, &storage_[first], length * sizeof(T));
    } else {
      for (uint32_t i = 0; i < length; ++i) out[i] = storage_[first + i];
    }
  }

  T storage_[N];
  uint32_t head_ = 0;
  uint32_t count_ = 0;
};
