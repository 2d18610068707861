#pragma once

// Owns the MCU's watchdog. The idle task pets it, so a thread that keeps the
// idle task from running for the watchdog's timeout makes it fire. With a
// boot-mode duration the watchdog runs its boot timeout until that long
// after Enable, then switches to its runtime timeout at the next pet.

#include <optional>

#include "hardware/ambiq/apollo5/watchdog.h"
#include "vek/chrono/steady_clock.h"

namespace vek::hardware {

class WatchdogController {
 public:
  struct Config {
    ambiq::apollo5::Watchdog& watchdog;
    std::optional<chrono::SteadyClock::duration> boot_mode_duration;
  };

  explicit WatchdogController(const Config& config) : config_(config) {}

  // Once, before the first pet; a second call is fatal.
  void Enable();
  // From the idle task. The first pet of a controller that was never
  // enabled is fatal.
  void Pet();

 private:
  Config config_;
  bool enabled_ = false;
  chrono::SteadyClock::time_point enable_time_{};
  std::optional<chrono::SteadyClock::time_point> last_pet_;
  std::optional<chrono::SteadyClock::time_point> runtime_mode_deadline_;
};

}  // namespace vek::hardware
