/*
 * Routes four kinds of controller events to the central debug object while monitoring is on. Start
 * creates one watcher per kind and Stop destroys them, both under the mutex that guards the list.
 */
#include "bluetooth_hal/legacy/hci/controller_event_monitor.h"

#include "bluetooth_hal/legacy/common/debug_central.h"
#include "bluetooth_hal/legacy/uart/bt_activities_logger.h"

namespace android::hardware::bluetooth::hci {
namespace {

using V1_1::btlinux::activity::BtMetricsEventWatcher;
using V1_1::btlinux::debug::DebugCentral;

constexpr uint8_t kHardwareError = 0x10;
constexpr uint8_t kVendorSpecific = 0xFF;
constexpr uint8_t kCommandComplete = 0x0E;
constexpr uint16_t kVendorCapabilities = 0xFD53;
constexpr uint16_t kLeSetExtendedScanEnable = 0x2042;

}  // namespace

ControllerEventMonitor& ControllerEventMonitor::Get() {
  // Allocated and never deleted, so no destructor runs at process exit while events may still
  // arrive.
  static ControllerEventMonitor* monitor = new ControllerEventMonitor();
  return *monitor;
}

// Appends without looking at what is there, so call Stop before starting again: a second Start in
// a row would leave eight watchers. A null flow registers nothing.
void ControllerEventMonitor::Start(HciFlowControl* flow) {
  if (flow == nullptr) return;
  std::lock_guard lock(mutex_);
  watchers_.push_back(std::make_unique<BtMetricsEventWatcher>(
      flow, "debug_HwError", kHardwareError, 0, [](const std::vector<uint8_t>& event) {
        return DebugCentral::Get().OnHardwareErrorEvent(event);
      }));
  watchers_.push_back(std::make_unique<BtMetricsEventWatcher>(
      flow, "debug_VendorEvent", kVendorSpecific, 0,
      [](const std::vector<uint8_t>& event) { return DebugCentral::Get().OnVendorEvent(event); }));
  watchers_.push_back(std::make_unique<BtMetricsEventWatcher>(
      flow, "vendorCapabilityEvent", kCommandComplete, kVendorCapabilities,
      [](const std::vector<uint8_t>& event) {
        return DebugCentral::Get().OnCapabilityEvent(event);
      }));
  watchers_.push_back(std::make_unique<BtMetricsEventWatcher>(
      flow, "LeSetExtentedScanEnableEvent", kCommandComplete, kLeSetExtendedScanEnable,
      [](const std::vector<uint8_t>& event) {
        return DebugCentral::Get().OnScanEnableEvent(event);
      }));
}

void ControllerEventMonitor::Stop() {
  // Popping from the back destroys the watchers in reverse order of creation.
  std::lock_guard lock(mutex_);
  while (!watchers_.empty()) watchers_.pop_back();
}

size_t ControllerEventMonitor::watcher_count() {
  std::lock_guard lock(mutex_);
  return watchers_.size();
}

}  // namespace android::hardware::bluetooth::hci
