#pragma once

// The debug central's watchers of the controller's events while the legacy
// HAL is open: Hardware Error, vendor-specific events, the answer to the
// vendor-capabilities command (0xFD53) and to LE Set Extended Scan Enable
// (0x2042), each handed to the debug central, which decides what the stack
// does not see. `Start` adds one set of four (a second call a second set);
// `Stop` removes them, last built first.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "bluetooth_hal/legacy/hci/hci_flow_control.h"

namespace android::hardware::bluetooth::hci {

class ControllerEventMonitor {
 public:
  static ControllerEventMonitor& Get();

  void Start(HciFlowControl* flow);
  void Stop();
  size_t watcher_count();

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<HciEventWatcher>> watchers_;
};

}  // namespace android::hardware::bluetooth::hci
