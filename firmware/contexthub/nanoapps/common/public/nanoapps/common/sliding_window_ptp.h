#pragma once

// Peak-to-peak range of a signal over a window of N buckets. The owner adds
// values to the current bucket and advances one bucket per window step; Get
// answers only once every bucket has a value since it was last emptied.
// Comparisons with NaN keep the stored value. No heap, no lock.

#include <cstdint>
#include <optional>

template <uint32_t N>
class SlidingWindowPtp {
  static_assert(N > 0, "a window has at least one bucket");

 public:
  SlidingWindowPtp() { Reset(); }

  void Reset() {
    current_ = 0;
    for (uint32_t i = 0; i < N; ++i) {
      minimums_[i].reset();
      maximums_[i].reset();
    }
  }

  void AddToCurrentBucket(float x) {
    std::optional<float>& low = minimums_[current_];
    std::optional<float>& high = maximums_[current_];
    if (!low.has_value() || x < *low) low = x;
    if (!high.has_value() || x > *high) high = x;
  }

  // Largest maximum minus smallest minimum; empty while a bucket is empty.
  std::optional<float> Get() const {
    float low = 0.0f;
    float high = 0.0f;
    for (uint32_t i = 0; i < N; ++i) {
      if (!minimums_[i].has_value() || !maximums_[i].has_value()) return std::nullopt;
      if (i == 0 || *minimums_[i] < low) low = *minimums_[i];
      if (i == 0 || *maximums_[i] > high) high = *maximums_[i];
    }
    return high - low;
  }

  // Moves to the next bucket (wrapping) and empties it.
  void AdvanceBucket() {
    current_ = (current_ + 1) % N;
    minimums_[current_].reset();
    maximums_[current_].reset();
  }

 private:
  std::optional<float> minimums_[N];
  std::optional<float> maximums_[N];
  uint32_t current_ = 0;
};
