#pragma once

// Feeds the framework's power manager from the board's AP power monitor.
// Updates arrive in the monitor's context and are applied on the default
// worker, in order.

#include "pw_metric/metric.h"
#include "vek/hardware/ap/ap_power_monitor.h"
#include "vud/vud_err.h"
#include "vud/vud_ref_counted.h"

namespace vud {

class VudWorker;

class VudVekApPowerMonitor {
 public:
  explicit VudVekApPowerMonitor(vek::hardware::ap::ApPowerMonitor& monitor);
  ~VudVekApPowerMonitor();
  VudVekApPowerMonitor(const VudVekApPowerMonitor&) = delete;
  VudVekApPowerMonitor& operator=(const VudVekApPowerMonitor&) = delete;

  VudErr Init();
  void HandleUpdate(vek::hardware::ap::ApPowerMonitor::ApPowerState state);

  // Updates that could not be queued.
  static uint32_t update_failures();

 private:
  static void ApplyUpdate(void* data);

  vek::hardware::ap::ApPowerMonitor& monitor_;
  vek::hardware::ap::ApPowerMonitor::Handler handler_;
  refcount::reffed_ptr<VudWorker> worker_;
  bool registered_ = false;
};

}  // namespace vud
