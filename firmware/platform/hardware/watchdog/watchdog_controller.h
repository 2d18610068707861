#pragma once

// Owns the MCU's watchdog. The idle task pets it, so a thread that keeps the
// idle task from running for the watchdog's timeout makes it fire. With a
// boot-mode duration the watchdog runs its boot timeout until that long
// after Enable, then switches to its runtime timeout at the next pet.
//
// The longest time between two pets is kept in milliseconds, in boot mode
// and in runtime mode, as the metrics "boot_max_ms_between_pets" and
// "runtime_max_ms_between_pets"; PublishTelemetry reports a new maximum
// through the configured callback (kind 1: boot mode, 2: runtime mode).

#include <atomic>
#include <cstdint>
#include <optional>

#include "hardware/ambiq/apollo5/watchdog.h"
#include "pw_metric/metric.h"
#include "vek/chrono/steady_clock.h"

namespace vek::hardware {

class WatchdogController {
 public:
  using TelemetryCallback = void (*)(int value, int kind);
  static constexpr int kBootModeKind = 1;
  static constexpr int kRuntimeModeKind = 2;

  struct Config {
    ambiq::apollo5::Watchdog& watchdog;
    std::optional<chrono::SteadyClock::duration> boot_mode_duration;
    // The group the two metrics join at Enable (none: they stay unlisted).
    pw::metric::Group* metric_group = nullptr;
    TelemetryCallback telemetry_callback = nullptr;
  };

  explicit WatchdogController(const Config& config)
      : config_(config),
        boot_max_ms_between_pets_("boot_max_ms_between_pets", 0u),
        runtime_max_ms_between_pets_("runtime_max_ms_between_pets", 0u) {}

  // Once, before the first pet; a second call is fatal.
  void Enable();
  // From the idle task. The first pet of a controller that was never
  // enabled is fatal.
  void Pet();
  // Reports the maxima that changed since the last call.
  void PublishTelemetry();

  uint32_t boot_max_ms_between_pets() const { return boot_max_ms_between_pets_.value(); }
  uint32_t runtime_max_ms_between_pets() const { return runtime_max_ms_between_pets_.value(); }

 private:
  void TrackPetEvent(chrono::SteadyClock::duration interval);

  Config config_;
  bool enabled_ = false;
  chrono::SteadyClock::time_point enable_time_{};
  std::optional<chrono::SteadyClock::time_point> last_pet_;
  std::optional<chrono::SteadyClock::time_point> runtime_mode_deadline_;
  pw::metric::TypedMetric<uint32_t> boot_max_ms_between_pets_;
  pw::metric::TypedMetric<uint32_t> runtime_max_ms_between_pets_;
  std::atomic<bool> boot_max_updated_{false};
  std::atomic<bool> runtime_max_updated_{false};
};

}  // namespace vek::hardware
