#pragma once

// Count, minimum, maximum and running average of a volatile metric over a
// workout or a segment (T: int or float). The average is kept in double and
// reported as T (an int by truncation toward zero).

#include <cstdint>
#include <limits>
#include <type_traits>

#include "hmo/metric_data.h"

namespace hmo {

template <typename T>
class StatsCalculator {
  static_assert(std::is_same_v<T, int> || std::is_same_v<T, float>);

 public:
  StatsCalculator() { ResetStats(); }

  void ResetStats() {
    stats_ = StatsData<T>{};
    stats_.min = std::numeric_limits<T>::max();
    stats_.max = std::numeric_limits<T>::lowest();
    running_average_ = 0;
  }

  // The timestamp moves with every sample, also a skipped zero.
  void UpdateStatsOnSample(uint64_t ts, T value, bool skip_zero) {
    const uint32_t n = static_cast<uint32_t>(stats_.count);
    if (!UpdateStatsOnSampleWithExternalAverage(ts, value, skip_zero)) return;
    running_average_ = (static_cast<double>(value) + running_average_ * n) / (n + 1.0);
  }

  // As UpdateStatsOnSample without the running average, which the caller
  // sets (SetExternalAverage). False when the sample was skipped.
  bool UpdateStatsOnSampleWithExternalAverage(uint64_t ts, T value, bool skip_zero) {
    stats_.timestamp = ts;
    if (skip_zero && value == 0) return false;
    ++stats_.count;
    if (value < stats_.min) stats_.min = value;
    if (value > stats_.max) stats_.max = value;
    return true;
  }
  void SetExternalAverage(uint64_t ts, T average) {
    stats_.timestamp = ts;
    running_average_ = static_cast<double>(average);
  }

  // Statistics from the host replace these only when they hold more samples.
  void SetInitialValue(const StatsData<T>& initial) {
    if (initial.count <= stats_.count) return;
    stats_.timestamp = initial.timestamp;
    stats_.count = initial.count;
    stats_.min = initial.min;
    stats_.max = initial.max;
    running_average_ = static_cast<double>(initial.average);
  }

  // The record to report, labelled for the consumer.
  StatsData<T> Stats(CanonicalType type, DataTypeDerivation derivation,
                     std::optional<int32_t> segment_number) const {
    StatsData<T> stats = stats_;
    stats.canonical_type = type;
    stats.derivation = derivation;
    stats.segment_number = segment_number;
    stats.average = static_cast<T>(running_average_);
    return stats;
  }

  int32_t count() const { return stats_.count; }
  uint64_t timestamp() const { return stats_.timestamp; }
  T min() const { return stats_.min; }
  T max() const { return stats_.max; }
  double running_average() const { return running_average_; }

 private:
  StatsData<T> stats_;
  double running_average_ = 0;
};

}  // namespace hmo
