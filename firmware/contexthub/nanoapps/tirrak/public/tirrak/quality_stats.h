#pragma once

// Statistics every quality check keeps for the status event, and the
// debouncer of the accelerometer gate.

#include <cstdint>

#include "algorithms/common/ring_buffer.h"

namespace chre::tirrak {

inline constexpr uint32_t kDurationHistorySize = 30;
using DurationHistory = RingBuffer<uint64_t, kDurationHistorySize>;

struct QualityCheckStats {
  bool passing = true;
  uint32_t failures = 0;
  DurationHistory durations;  // between changes of `passing`, oldest dropped
  uint64_t last_change_ns = 0;
};

// A change of `passing` counts a failure when it became false and records
// the duration since the previous change.
void UpdateQualityStats(QualityCheckStats& stats, bool passing, uint64_t now_ns);
// Before a status report: the running duration of each.
void PushBackCurrentDuration(QualityCheckStats* const* stats, uint32_t count, uint64_t now_ns);
void ResetDurationHistories(QualityCheckStats* const* stats, uint32_t count);
void SetInitialTimes(QualityCheckStats* const* stats, uint32_t count, uint64_t now_ns);

// The first true input opens at once; later the output opens after six
// consecutive true inputs and closes on a false input within five inputs
// of the previous false one, once open for at least nine inputs.
class GatingDebouncer {
 public:
  void Input(bool x);
  bool GetDebouncedOutput() const { return output_; }

 private:
  static constexpr int32_t kInitialLastFalse = -7;
  static constexpr int32_t kInitialLastRise = -10;
  int32_t n_ = 0;
  int32_t last_false_ = kInitialLastFalse;
  int32_t last_rise_ = kInitialLastRise;
  bool output_ = false;
};

}  // namespace chre::tirrak
