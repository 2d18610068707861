// Times the gaps between pets and moves the watchdog to its runtime mode. The deadline that Enable
// sets doubles as the mode flag: while it holds a value, gaps count towards the boot maximum, and
// the pet that finds it passed switches the watchdog and clears it. Atomic flags tell
// PublishTelemetry which maximum is new.
#define PW_LOG_MODULE_NAME "WDT"

#include "hardware/watchdog/watchdog_controller.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::hardware {

void WatchdogController::Enable() {
  PW_CHECK(!enabled_, "Redundant call to Enable().");
  if (config_.metric_group != nullptr) {
    config_.metric_group->Add(boot_max_ms_between_pets_);
    config_.metric_group->Add(runtime_max_ms_between_pets_);
  }
  enable_time_ = chrono::SteadyClock::now();
  if (config_.boot_mode_duration.has_value()) {
    runtime_mode_deadline_ = enable_time_ + *config_.boot_mode_duration;
  }
  config_.watchdog.Enable();
  enabled_ = true;
}

void WatchdogController::Pet() {
  const chrono::SteadyClock::time_point now = chrono::SteadyClock::now();
  // The first pet has no gap to measure and skips the deadline test, so a switch comes with the
  // second pet at the earliest.
  if (!last_pet_.has_value()) {
    PW_CHECK(enabled_, "Controller was never enabled.");
    last_pet_ = now;
    config_.watchdog.Pet();
    return;
  }
  // Must precede the switch below: the gap that crosses the deadline still counts as boot mode.
  TrackPetEvent(now - *last_pet_);
  if (runtime_mode_deadline_.has_value() && now >= *runtime_mode_deadline_) {
    config_.watchdog.SwitchToRuntimeMode();
    runtime_mode_deadline_.reset();
    PW_LOG_INFO("Switched to runtime mode.");
  }
  config_.watchdog.Pet();
  last_pet_ = now;
}

void WatchdogController::TrackPetEvent(chrono::SteadyClock::duration interval) {
  const uint64_t ticks = interval.count() > 0 ? static_cast<uint64_t>(interval.count()) : 0;
  // A tick is 1/32768 s, so 4096 ticks give 125 ms and 2048 give 62, rounded down.
  const uint32_t ms = static_cast<uint32_t>(ticks * 125 / 4096);
  const bool boot_mode = runtime_mode_deadline_.has_value();
  auto& metric = boot_mode ? boot_max_ms_between_pets_ : runtime_max_ms_between_pets_;
  if (ms > metric.value()) {
    metric.Set(ms);
    (boot_mode ? boot_max_updated_ : runtime_max_updated_).store(true);
  }
}

void WatchdogController::PublishTelemetry() {
  if (config_.telemetry_callback == nullptr) return;
  // Cleared before the value is read, so a maximum raised in between is reported by the next call.
  if (boot_max_updated_.exchange(false)) {
    config_.telemetry_callback(static_cast<int>(boot_max_ms_between_pets_.value()), kBootModeKind);
  }
  if (runtime_max_updated_.exchange(false)) {
    config_.telemetry_callback(static_cast<int>(runtime_max_ms_between_pets_.value()),
                               kRuntimeModeKind);
  }
}

}  // namespace vek::hardware
