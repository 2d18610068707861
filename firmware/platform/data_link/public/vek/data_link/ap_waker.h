#pragma once

// Lets a data link wake the application processor when the link waits for
// tokens that a sleeping peer will not grant: it follows the processor's
// power state and counts the wake-ups it asked for.

#include <atomic>
#include <cstdint>

#include "pw_metric/metric.h"
#include "vek/hardware/ap/ap_power_monitor.h"

namespace vek::shared::data_link {

class ApWaker {
 public:
  // Registers with `monitor` at once; the state is "awake" until it reports.
  ApWaker(hardware::ap::ApPowerMonitor& monitor, pw::metric::Group& group)
      : handler_([this](hardware::ap::ApPowerMonitor::ApPowerState state) {
          state_ = static_cast<uint8_t>(state);
        }),
        wake_ups_("ap_wake_ups", 0u, group) {
    monitor.AddHandler(handler_);
  }
  ApWaker(const ApWaker&) = delete;
  ApWaker& operator=(const ApWaker&) = delete;

  // 0 awake, 1 asleep.
  uint8_t power_state() const { return state_.load(); }
  bool ap_asleep() const {
    return power_state() ==
           static_cast<uint8_t>(hardware::ap::ApPowerMonitor::ApPowerState::kAsleep);
  }
  void CountWakeUp() { wake_ups_.Increment(); }
  uint32_t wake_ups() const { return wake_ups_.value(); }

 private:
  hardware::ap::ApPowerMonitor::Handler handler_;
  std::atomic<uint8_t> state_{0};
  pw::metric::TypedMetric<uint32_t> wake_ups_;
};

}  // namespace vek::shared::data_link
