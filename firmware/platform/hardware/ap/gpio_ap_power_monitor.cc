/*
 * Tells registered handlers when the application processor wakes or sleeps, going by both edges of
 * one input line. The line is enabled with the first handler and disabled once the last is
 * removed.
 */
#include "vek/hardware/ap/gpio_ap_power_monitor.h"

#include <mutex>

#include "pw_assert/check.h"

namespace vek::hardware::ap {

using pw::OkStatus;

void GpioApPowerMonitor::AddHandler(Handler& handler) {
  std::lock_guard lock(lock_);
  if (handlers_.empty()) {
    const pw::Status installed = ap_awake_.SetInterruptHandler(
        pw::digital_io::InterruptTrigger::kBothEdges,
        [this](pw::digital_io::State state) { HandleLineChange(state); });
    PW_CHECK_OK(installed);
    PW_CHECK_OK(ap_awake_.Enable());
    PW_CHECK_OK(ap_awake_.EnableInterruptHandler());
  }
  handlers_.push_front(handler);
}

void GpioApPowerMonitor::RemoveHandler(Handler& handler) {
  std::lock_guard lock(lock_);
  handlers_.remove(handler);
  if (handlers_.empty()) {
    PW_CHECK_OK(ap_awake_.ClearInterruptHandler());
    PW_CHECK_OK(ap_awake_.Disable());
  }
}

void GpioApPowerMonitor::HandleLineChange(pw::digital_io::State state) {
  std::lock_guard lock(lock_);
  const ApPowerState power_state =
      state == pw::digital_io::State::kActive ? ApPowerState::kAwake : ApPowerState::kAsleep;
  // Handlers run with lock_ held, so they must not call AddHandler or RemoveHandler, which take
  // the same lock.
  for (Handler& handler : handlers_) handler(power_state);
}

}  // namespace vek::hardware::ap
