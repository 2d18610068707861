#pragma once

// Keeps the sniff-mode events from the platform's Bluetooth stack while the
// controller's sniff offload runs: the Command Status events of the sniff
// commands and every Mode Change event are logged and withheld.

#include <memory>
#include <mutex>
#include <vector>

#include "bluetooth_hal/legacy/hci/hci_flow_control.h"

namespace android::hardware::bluetooth::sniff_offload {

class SniffEventMonitor {
 public:
  static SniffEventMonitor& GetInstance();

  // Adds the four watchers on `flow` (also when some already run).
  void StartMonitor(hci::HciFlowControl* flow);
  // Removes every watcher, last first. Call before the flow control goes.
  void StopMonitor();
  size_t watcher_count();

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<hci::HciEventWatcher>> watchers_;
};

}  // namespace android::hardware::bluetooth::sniff_offload
