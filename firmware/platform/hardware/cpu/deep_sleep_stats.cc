/*
 * Adds up tickless idle and deep-sleep time and turns it into percentages.
 * RecordTicklessInterval() adds to the totals under lock_, files deep sleeps in a ring of two
 * interval records, then refreshes the metrics through UpdateSleepStats().
 * GetDeepSleepPercentage() reads that ring, for C callers too through the function at the end.
 */
#include "hardware/cpu/deep_sleep_stats.h"

#include <mutex>

#include "hardware/cpu/mcu_metrics.h"

namespace vek::hardware::cpu {

// The empty destructor keeps the singleton's own destructor from running at exit, so its metrics
// stay valid in the group.
union DeepSleepStatsStorage {
  DeepSleepStatsStorage() : stats() {}
  ~DeepSleepStatsStorage() {}
  DeepSleepStats stats;
};

namespace {

// A negative duration counts as 0 rather than wrapping to a huge total.
uint64_t Ticks(chrono::SteadyClock::duration d) {
  return d.count() > 0 ? static_cast<uint64_t>(d.count()) : 0;
}

// Ticks to microseconds: x 15625 / 512.
uint64_t TicksToMicros(uint64_t ticks) { return ticks * 15625 / 512; }

}  // namespace

DeepSleepStats::DeepSleepStats()
    : deep_sleep_("deep_sleep", 0.0f, GetMcuMetricGroup()),
      idle_("idle", 0.0f, GetMcuMetricGroup()),
      uptime_("uptime", 0u, GetMcuMetricGroup()) {}

DeepSleepStats& DeepSleepStats::Instance() {
  static DeepSleepStatsStorage storage;
  return storage.stats;
}

// The caller holds lock_. The low bit of closed_intervals_ picks the current record. The first
// deep sleep finds record 0 invalid and opens record 1, so the previous interval still reads as
// missing.
void DeepSleepStats::UpdateIntervalStore(chrono::SteadyClock::time_point start, uint64_t duration) {
  IntervalRecord& current = records_[closed_intervals_ & 1];
  if (current.valid && current.end >= start) {
    current.deep_sleep_ticks += duration;
    return;
  }
  // Replaces the planned end: an interval from 10 s closed by a sleep at 100 s lasts 90 s.
  current.end = start;
  ++closed_intervals_;
  IntervalRecord& next = records_[closed_intervals_ & 1];
  next.valid = true;
  next.deep_sleep_ticks = duration;
  next.start = start;
  next.end = start + kIntervalLength;
}

void DeepSleepStats::RecordTicklessInterval(chrono::SteadyClock::time_point start,
                                            chrono::SteadyClock::time_point end, bool deep) {
  const uint64_t ticks = Ticks(end - start);
  {
    std::lock_guard lock(lock_);
    total_idle_ticks_ += ticks;
    if (deep) {
      total_deep_sleep_ticks_ += ticks;
      UpdateIntervalStore(start, ticks);
    }
    if (!first_start_.has_value()) first_start_ = start;
  }
  // Runs after the lock is released, because it takes the non-recursive lock_ itself.
  UpdateSleepStats();
}

void DeepSleepStats::UpdateSleepStats() {
  const chrono::SteadyClock::time_point now = chrono::SteadyClock::now();
  uint64_t idle;
  uint64_t deep;
  std::optional<chrono::SteadyClock::time_point> first;
  {
    std::lock_guard lock(lock_);
    idle = total_idle_ticks_;
    deep = total_deep_sleep_ticks_;
    first = first_start_;
  }
  uptime_.Set(
      static_cast<uint32_t>(Ticks(now.time_since_epoch()) / chrono::SteadyClock::period::den));
  if (!first.has_value()) return;
  const uint64_t span = Ticks(now - *first);
  // A zero span would divide by zero.
  if (span == 0) return;
  idle_.Set(static_cast<float>(static_cast<double>(idle) * 100.0 / static_cast<double>(span)));
  deep_sleep_.Set(
      static_cast<float>(static_cast<double>(deep) * 100.0 / static_cast<double>(span)));
}

bool DeepSleepStats::GetDeepSleepPercentage(uint32_t interval, DeepSleepStatsInterval& out) {
  if (interval > 1) return false;
  const chrono::SteadyClock::time_point now = chrono::SteadyClock::now();
  std::lock_guard lock(lock_);
  if (closed_intervals_ < interval) return false;
  const IntervalRecord& record = records_[(closed_intervals_ - interval) & 1];
  if (!record.valid) return false;
  // The current record's end is only the planned one, so its length runs to now.
  const uint64_t length = Ticks((interval == 0 ? now : record.end) - record.start);
  const uint64_t length_us = TicksToMicros(length);
  out.length_s = static_cast<uint32_t>(length / chrono::SteadyClock::period::den);
  // Rounds down: 21 s of 90 s gives 23.
  out.deep_sleep_percentage =
      length_us == 0
          ? 0
          : static_cast<uint32_t>(TicksToMicros(record.deep_sleep_ticks) * 100 / length_us);
  return true;
}

uint64_t DeepSleepStats::total_idle_ticks() {
  std::lock_guard lock(lock_);
  return total_idle_ticks_;
}

uint64_t DeepSleepStats::total_deep_sleep_ticks() {
  std::lock_guard lock(lock_);
  return total_deep_sleep_ticks_;
}

std::optional<chrono::SteadyClock::time_point> DeepSleepStats::first_start() {
  std::lock_guard lock(lock_);
  return first_start_;
}

// The metrics keep their last values until the next update.
void DeepSleepStats::ResetForTest() {
  std::lock_guard lock(lock_);
  total_idle_ticks_ = 0;
  total_deep_sleep_ticks_ = 0;
  first_start_.reset();
  records_[0] = IntervalRecord{};
  records_[1] = IntervalRecord{};
  closed_intervals_ = 0;
}

}  // namespace vek::hardware::cpu

extern "C" bool GetDeepSleepPercentage(uint32_t interval, struct DeepSleepStatsInterval* out) {
  return out != nullptr &&
         vek::hardware::cpu::DeepSleepStats::Instance().GetDeepSleepPercentage(interval, *out);
}
