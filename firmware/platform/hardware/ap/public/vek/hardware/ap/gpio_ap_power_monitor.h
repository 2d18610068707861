#pragma once

// The AP power monitor on the application processor's AP-awake line: the
// first handler switches the line and its interrupt on (both edges), the
// last one removed switches them off. Handlers run in the line's interrupt,
// in list order, with kAwake while the line is active and kAsleep while it
// is inactive.

#include "pw_containers/intrusive_list.h"
#include "pw_digital_io/digital_io.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "vek/hardware/ap/ap_power_monitor.h"

namespace vek::hardware::ap {

class GpioApPowerMonitor final : public ApPowerMonitor {
 public:
  explicit GpioApPowerMonitor(pw::digital_io::DigitalInInterrupt& ap_awake) : ap_awake_(ap_awake) {}

  // Failures to switch the line on or off are fatal.
  void AddHandler(Handler& handler) override;
  void RemoveHandler(Handler& handler) override;

 private:
  // Interrupt context.
  void HandleLineChange(pw::digital_io::State state);

  pw::sync::InterruptSpinLock lock_;
  pw::digital_io::DigitalInInterrupt& ap_awake_;
  pw::IntrusiveList<Handler> handlers_;
};

}  // namespace vek::hardware::ap
