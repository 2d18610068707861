#pragma once

// The loss-of-pulse detector's small fixed windows: bucketed peak-to-peak,
// mean and standard deviation (the owner shifts buckets on its own clock),
// and a time-keyed sparse window with mean, std, max and median. Inline
// storage, no heap; event thread only.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "algorithms/common/ring_buffer.h"
#include "nanoapps/common/sparse_sliding_window.h"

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

// Shared with the other nanoapps (nanoapps/common).
template <typename K, typename T, uint32_t N>
using SparseSlidingWindow = ::SparseSlidingWindow<K, T, N>;

}  // namespace chre::vimmo
