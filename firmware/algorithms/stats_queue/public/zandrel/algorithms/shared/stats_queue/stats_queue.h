#pragma once

// StatsQueue<T, N, TrackMin, TrackMax, TrackMean>: a window of the last N
// elements (the oldest overwritten when full) that keeps, as chosen at
// compile time, its minimum and maximum (cached; rescanned only when asked
// after the cached extreme left the window) and the running sum of its
// elements. Pushes cost constant time; nothing allocates.
//
// The minimum or maximum of an empty window is "none": get_min() and
// get_max() return an empty optional then.

#include <algorithm>
#include <cstddef>
#include <optional>

#include "pw_containers/inline_queue.h"

namespace zandrel::algorithms::shared::stats_queue {

enum class TrackMin { kOff = 0, kOn = 1 };
enum class TrackMax { kOff = 0, kOn = 1 };
enum class TrackMean { kOff = 0, kOn = 1 };

template <typename T, size_t N, TrackMin kTrackMin, TrackMax kTrackMax, TrackMean kTrackMean>
class StatsQueue {
 public:
  using Queue = pw::InlineQueue<T, N>;

  void push_overwrite(const T& x) {
    const bool full = queue_.full();
    if constexpr (kTrackMin == TrackMin::kOn) {
      if (queue_.empty()) {
        min_ = x;
      } else {
        if (full && min_.has_value() && queue_.front() == *min_) min_.reset();
        if (min_.has_value()) min_ = std::min(*min_, x);
      }
    }
    if constexpr (kTrackMax == TrackMax::kOn) {
      if (queue_.empty()) {
        max_ = x;
      } else {
        if (full && max_.has_value() && queue_.front() == *max_) max_.reset();
        if (max_.has_value()) max_ = std::max(*max_, x);
      }
    }
    if constexpr (kTrackMean == TrackMean::kOn) {
      if (full) sum_ -= queue_.front();
      sum_ += x;
    }
    queue_.push_overwrite(x);
  }

  // The window's minimum; none for an empty window.
  std::optional<T> get_min() requires(kTrackMin == TrackMin::kOn) {
    if (!min_.has_value()) update_min();
    return min_;
  }

  // The window's maximum; none for an empty window.
  std::optional<T> get_max() requires(kTrackMax == TrackMax::kOn) {
    if (!max_.has_value()) update_max();
    return max_;
  }

  // The running sum of the window (mean = sum / size).
  const T& sum() const requires(kTrackMean == TrackMean::kOn) { return sum_; }

  const Queue& queue() const { return queue_; }
  size_t size() const { return queue_.size(); }
  static constexpr size_t capacity() { return N; }
  bool empty() const { return queue_.empty(); }
  bool full() const { return queue_.full(); }
  const T& operator[](size_t index) const { return queue_[index]; }

 private:
  void update_min() {
    const auto it = std::min_element(queue_.cbegin(), queue_.cend());
    if (it != queue_.cend()) min_ = *it;
  }
  void update_max() {
    const auto it = std::max_element(queue_.cbegin(), queue_.cend());
    if (it != queue_.cend()) max_ = *it;
  }

  Queue queue_;
  std::optional<T> min_;
  std::optional<T> max_;
  T sum_{};
};

}  // namespace zandrel::algorithms::shared::stats_queue
