// Starts the watchdog, restarts it on each pet and moves it to runtime mode once the deadline
// computed in Enable is reached.
#define PW_LOG_MODULE_NAME "WDT"

#include "hardware/watchdog/watchdog_controller.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::hardware {

void WatchdogController::Enable() {
  PW_CHECK(!enabled_, "Redundant call to Enable().");
  enable_time_ = chrono::SteadyClock::now();
  if (config_.boot_mode_duration.has_value()) {
    runtime_mode_deadline_ = enable_time_ + *config_.boot_mode_duration;
  }
  config_.watchdog.Enable();
  enabled_ = true;
}

void WatchdogController::Pet() {
  const chrono::SteadyClock::time_point now = chrono::SteadyClock::now();
  // The first pet returns before the deadline check, so the switch happens at the second pet at
  // the earliest.
  if (!last_pet_.has_value()) {
    PW_CHECK(enabled_, "Controller was never enabled.");
    last_pet_ = now;
    config_.watchdog.Pet();
    return;
  }
  if (runtime_mode_deadline_.has_value() && now >= *runtime_mode_deadline_) {
    config_.watchdog.SwitchToRuntimeMode();
    runtime_mode_deadline_.reset();
    PW_LOG_INFO("Switched to runtime mode.");
  }
  config_.watchdog.Pet();
  last_pet_ = now;
}

}  // namespace vek::hardware
