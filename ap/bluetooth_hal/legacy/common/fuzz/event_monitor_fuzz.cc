// Fuzz target: controller events as the debug central's event monitor takes
// them (no stack client connected, so no report ends the process). The
// first byte picks the watcher (hardware error, vendor event, capability
// answer, scan-enable answer); the rest is the event. Crash and controller
// dumps go under a temporary path root, removed at exit; each input starts
// without an incident.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/legacy/common/debug_central.h"
#include "pathroot/pathroot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using android::hardware::bluetooth::V1_1::btlinux::debug::DebugCentral;
  static vek::android_log::ScopedCapture* quiet = new vek::android_log::ScopedCapture();
  static vek::pathroot::TempRoot* root = [] {
    auto* made = new vek::pathroot::TempRoot("bt_legacy_monitor_fuzz");
    vek::pathroot::MakeParentDirs(std::string(DebugCentral::kCoredumpDirectory) + "x");
    std::atexit([] { delete root; });
    return made;
  }();
  (void)root;
  if (size == 0) return 0;
  DebugCentral& central = DebugCentral::Get();
  central.StopMonitor();  // no incident of an earlier input
  const std::vector<uint8_t> event(data + 1, data + size);
  switch (data[0] % 4) {
    case 0:
      (void)central.OnHardwareErrorEvent(event);
      break;
    case 1:
      (void)central.OnVendorEvent(event);
      break;
    case 2:
      (void)central.OnCapabilityEvent(event);
      break;
    default:
      (void)central.OnScanEnableEvent(event);
      break;
  }
  quiet->Clear();
  return 0;
}
