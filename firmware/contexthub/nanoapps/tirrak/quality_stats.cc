/*
 * Measures each duration from last_change_ns, so SetInitialTimes belongs before the first update,
 * or the first duration counts from time zero. Neither the report push nor the history reset moves
 * last_change_ns, so a running duration keeps growing across reports.
 */
#include "tirrak/quality_stats.h"

#include <limits>

namespace chre::tirrak {

void UpdateQualityStats(QualityCheckStats& stats, bool passing, uint64_t now_ns) {
  if (passing == stats.passing) return;
  stats.passing = passing;
  if (!passing) ++stats.failures;
  stats.durations.PushBack(now_ns - stats.last_change_ns);
  stats.last_change_ns = now_ns;
}

void PushBackCurrentDuration(QualityCheckStats* const* stats, uint32_t count, uint64_t now_ns) {
  for (uint32_t i = 0; i < count; ++i)
    stats[i]->durations.PushBack(now_ns - stats[i]->last_change_ns);
}

void ResetDurationHistories(QualityCheckStats* const* stats, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) stats[i]->durations.Clear();
}

void SetInitialTimes(QualityCheckStats* const* stats, uint32_t count, uint64_t now_ns) {
  for (uint32_t i = 0; i < count; ++i) stats[i]->last_change_ns = now_ns;
}

void GatingDebouncer::Input(bool x) {
  const int32_t since_false = n_ - last_false_;
  if (!output_ && x && since_false >= 6) {
    output_ = true;
    last_rise_ = n_;
  } else if (output_ && !x && since_false <= 5 && n_ - last_rise_ >= 9) {
    output_ = false;
  }
  // Stored after both tests, so since_false still reaches back to the previous false input: after
  // a false at n_ = 10 the output can open at 16.
  if (!x) last_false_ = n_;
  if (n_ == std::numeric_limits<int32_t>::max()) {
    // The counter would wrap: start over.
    *this = GatingDebouncer{};
    return;
  }
  ++n_;
}

}  // namespace chre::tirrak
