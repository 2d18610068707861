#pragma once

// How much of the time the MCU spent idle (tickless) and in deep sleep. The
// idle path records every tickless interval; the totals feed the metrics
// "deep_sleep" and "idle" (percent since the first interval) and "uptime",
// and deep sleep is also kept per interval of at least 60 s for telemetry.

#include <cstdint>
#include <optional>

#include "pw_metric/metric.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "vek/chrono/steady_clock.h"

extern "C" {
// One closed or current interval: its length and its deep-sleep share.
struct DeepSleepStatsInterval {
  uint32_t length_s;
  uint32_t deep_sleep_percentage;
};
// 0: the current interval, 1: the previous one. False for any other value
// or when that interval does not exist yet.
bool GetDeepSleepPercentage(uint32_t interval, struct DeepSleepStatsInterval* out);
}

namespace vek::hardware::cpu {

class DeepSleepStats {
 public:
  // Intervals are at least this long (60 s) and end at the first deep sleep
  // after their minute.
  static constexpr chrono::SteadyClock::duration kIntervalLength{0x1E0000};

  static DeepSleepStats& Instance();

  // One tickless interval; `deep` when the MCU slept deeply.
  void RecordTicklessInterval(chrono::SteadyClock::time_point start,
                              chrono::SteadyClock::time_point end, bool deep);
  // Sets the three metrics from the totals and the steady clock.
  void UpdateSleepStats();

  bool GetDeepSleepPercentage(uint32_t interval, DeepSleepStatsInterval& out);

  // Steady ticks in tickless idle / deep sleep so far.
  uint64_t total_idle_ticks();
  uint64_t total_deep_sleep_ticks();
  // Start of the first recorded interval.
  std::optional<chrono::SteadyClock::time_point> first_start();

  // Back to power-on (tests).
  void ResetForTest();

 private:
  friend union DeepSleepStatsStorage;
  struct IntervalRecord {
    uint64_t deep_sleep_ticks = 0;
    chrono::SteadyClock::time_point start{};
    bool valid = false;
    chrono::SteadyClock::time_point end{};
  };

  DeepSleepStats();

  void UpdateIntervalStore(chrono::SteadyClock::time_point start, uint64_t duration);

  pw::sync::InterruptSpinLock lock_;
  uint64_t total_idle_ticks_ = 0;
  uint64_t total_deep_sleep_ticks_ = 0;
  std::optional<chrono::SteadyClock::time_point> first_start_;
  IntervalRecord records_[2];
  uint32_t closed_intervals_ = 0;
  pw::metric::TypedMetric<float> deep_sleep_;
  pw::metric::TypedMetric<float> idle_;
  pw::metric::TypedMetric<uint32_t> uptime_;
};

}  // namespace vek::hardware::cpu
