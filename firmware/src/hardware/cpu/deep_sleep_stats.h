#pragma once

// How much of the time the MCU spent idle (tickless) and in deep sleep. The
// idle path records every tickless interval.

#include <cstdint>
#include <optional>

#include "pw_sync/interrupt_spin_lock.h"
#include "vek/chrono/steady_clock.h"

namespace vek::hardware::cpu {

class DeepSleepStats {
 public:
  static DeepSleepStats& Instance();

  // One tickless interval; `deep` when the MCU slept deeply.
  void RecordTicklessInterval(chrono::SteadyClock::time_point start,
                              chrono::SteadyClock::time_point end, bool deep);

  // Steady ticks in tickless idle / deep sleep so far.
  uint64_t total_idle_ticks();
  uint64_t total_deep_sleep_ticks();
  // Start of the first recorded interval.
  std::optional<chrono::SteadyClock::time_point> first_start();

 private:
  friend union DeepSleepStatsStorage;
  constexpr DeepSleepStats() = default;

  pw::sync::InterruptSpinLock lock_;
  uint64_t total_idle_ticks_ = 0;
  uint64_t total_deep_sleep_ticks_ = 0;
  std::optional<chrono::SteadyClock::time_point> first_start_;
};

}  // namespace vek::hardware::cpu
