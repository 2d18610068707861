#pragma once

// A time-keyed window of up to N (index, value) entries: the owner pushes
// in index order and drops the entries older than a bound; mean, std, max
// and median over what is held. Inline storage, no heap; event thread only.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "algorithms/common/ring_buffer.h"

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
