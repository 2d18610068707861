#pragma once

// The loss-of-pulse detector's small fixed windows: bucketed peak-to-peak,
// mean and standard deviation (the owner shifts buckets on its own clock),
// and a time-keyed sparse window with mean, std, max and median. Inline
// storage, no heap; event thread only.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nanoapps/common/ring_buffer.h"

namespace chre::vimmo {

template <typename T, uint32_t N>
class SlidingWindowPtp {
  static_assert(N > 0);

 public:
  SlidingWindowPtp() { Initialize(); }

  void Initialize() {
    index_ = 0;
    for (uint32_t i = 0; i < N; ++i) empty_[i] = true;
  }
  void AddToCurrentBucket(T x) {
    if (empty_[index_]) {
      min_[index_] = max_[index_] = x;
      empty_[index_] = false;
      return;
    }
    if (x < min_[index_]) min_[index_] = x;
    if (x > max_[index_]) max_[index_] = x;
  }
  // Moves to the next bucket and empties it.
  void Shift() {
    index_ = (index_ + 1) % N;
    empty_[index_] = true;
  }
  // Largest max minus smallest min over the N - skip newest non-empty
  // buckets; false when they are all empty.
  bool Get(T* out, uint32_t skip = 0) const {
    bool any = false;
    T low{}, high{};
    for (uint32_t k = skip + 1; k <= N; ++k) {
      const uint32_t b = (index_ + k) % N;
      if (empty_[b]) continue;
      if (!any || min_[b] < low) low = min_[b];
      if (!any || max_[b] > high) high = max_[b];
      any = true;
    }
    if (any) *out = high - low;
    return any;
  }

 private:
  T min_[N]{};
  T max_[N]{};
  bool empty_[N]{};
  uint32_t index_ = 0;
};

template <typename T, uint32_t N>
class SlidingWindowMean {
 public:
  SlidingWindowMean() { Initialize(); }
  void Initialize() {
    for (uint32_t i = 0; i < N; ++i) sum_[i] = 0, count_[i] = 0;
    total_sum_ = 0;
    total_count_ = 0;
    index_ = 0;
  }
  void AddToCurrentBucket(T x) {
    sum_[index_] += x;
    ++count_[index_];
    total_sum_ += x;
    ++total_count_;
  }
  void Shift() {
    index_ = (index_ + 1) % N;
    total_sum_ -= sum_[index_];
    total_count_ -= count_[index_];
    sum_[index_] = 0;
    count_[index_] = 0;
  }
  bool Get(T* out) const {
    if (total_count_ == 0) return false;
    *out = total_sum_ / static_cast<T>(total_count_);
    return true;
  }
  uint32_t count() const { return total_count_; }

 private:
  T sum_[N]{};
  uint32_t count_[N]{};
  T total_sum_ = 0;
  uint32_t total_count_ = 0;
  uint32_t index_ = 0;
};

template <typename T, uint32_t N>
class SlidingWindowStd {
 public:
  void Initialize() {
    values_.Initialize();
    squares_.Initialize();
  }
  void AddToCurrentBucket(T x) {
    values_.AddToCurrentBucket(x);
    squares_.AddToCurrentBucket(x * x);
  }
  void Shift() {
    values_.Shift();
    squares_.Shift();
  }
  bool Get(T* out) const {
    T mean{}, square{};
    if (!values_.Get(&mean) || !squares_.Get(&square)) return false;
    *out = std::sqrt(std::max(T(0), square - mean * mean));
    return true;
  }

 private:
  SlidingWindowMean<T, N> values_;
  SlidingWindowMean<T, N> squares_;
};

template <typename K, typename T, uint32_t N>
class SparseSlidingWindow {
 public:
  struct IndexedValue {
    K index;
    T value;
  };

  void Clear() { entries_.Clear(); }
  void Push(K t, T x) { entries_.PushBack({t, x}); }
  // Drops the entries older than t.
  void SkipUntil(K t) {
    uint32_t first = 0;
    while (first < entries_.count() && entries_.UnsafeGetValueAtIndex(first).index < t) ++first;
    if (first == 0) return;
    RingBuffer<IndexedValue, N> kept;
    for (uint32_t i = first; i < entries_.count(); ++i) {
      kept.PushBack(entries_.UnsafeGetValueAtIndex(i));
    }
    entries_ = kept;
  }
  uint32_t count() const { return entries_.count(); }

  bool GetMean(T* out) const {
    if (entries_.count() == 0) return false;
    T sum = 0;
    for (const IndexedValue& e : entries_) sum += e.value;
    *out = sum / static_cast<T>(entries_.count());
    return true;
  }
  bool GetStd(T* out) const {
    T mean{};
    if (!GetMean(&mean)) return false;
    T sum = 0;
    for (const IndexedValue& e : entries_) sum += (e.value - mean) * (e.value - mean);
    *out = std::sqrt(sum / static_cast<T>(entries_.count()));
    return true;
  }
  bool GetMax(T* out) const {
    if (entries_.count() == 0) return false;
    T high = entries_.UnsafeGetValueAtIndex(0).value;
    for (const IndexedValue& e : entries_) high = std::max(high, e.value);
    *out = high;
    return true;
  }
  bool GetMedian(T* out) const {
    const uint32_t n = entries_.count();
    if (n == 0) return false;
    T values[N];
    for (uint32_t i = 0; i < n; ++i) values[i] = entries_.UnsafeGetValueAtIndex(i).value;
    std::nth_element(values, values + n / 2, values + n);
    const T upper = values[n / 2];
    if (n % 2 == 1) {
      *out = upper;
      return true;
    }
    const T lower = *std::max_element(values, values + n / 2);
    *out = (lower + upper) / 2;
    return true;
  }

 private:
  RingBuffer<IndexedValue, N> entries_;
};

}  // namespace chre::vimmo
