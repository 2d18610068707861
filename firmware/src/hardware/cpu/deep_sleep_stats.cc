#include "hardware/cpu/deep_sleep_stats.h"

#include <mutex>

namespace vek::hardware::cpu {

union DeepSleepStatsStorage {
  constexpr DeepSleepStatsStorage() : stats() {}
  ~DeepSleepStatsStorage() {}
  DeepSleepStats stats;
};

namespace {
constinit DeepSleepStatsStorage g_storage;
}  // namespace

DeepSleepStats& DeepSleepStats::Instance() { return g_storage.stats; }

void DeepSleepStats::RecordTicklessInterval(chrono::SteadyClock::time_point start,
                                            chrono::SteadyClock::time_point end, bool deep) {
  const uint64_t ticks = end > start ? static_cast<uint64_t>((end - start).count()) : 0;
  std::lock_guard lock(lock_);
  total_idle_ticks_ += ticks;
  if (deep) total_deep_sleep_ticks_ += ticks;
  if (!first_start_.has_value()) first_start_ = start;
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

}  // namespace vek::hardware::cpu
