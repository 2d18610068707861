// The legacy generation's registrations: their order and what a refused
// one costs.
#include "bluetooth_hal/legacy/aidl/legacy_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "pw_chrono_stl/time_source.h"

namespace android::hardware::bluetooth::aidl::btlinux {
namespace {

// Written on the thread that runs the registration and read by the test only once that thread's
// future is ready, so it needs no lock.
std::vector<std::string> g_names;
size_t g_refused = 0;  // 1-based position refused, 0 none

// Records the name before deciding, so the size is already the 1-based position of this call: with
// g_refused at 3, the third call sees size 3 and fails. A value of 0 matches no call.
binder_exception_t Add(AIBinder* binder, const char* instance) {
  g_names.push_back(instance);
  return binder != nullptr && g_names.size() != g_refused ? EX_NONE : EX_TRANSACTION_FAILED;
}

TEST(LegacyServiceEntryTest, RegistersInOrderAndARefusalCostsOnlyItself) {
  // The HCI service's timers on virtual time, released with each service.
  pw::chrono::stl::ScopedVirtualClock virtual_clock;
  const std::vector<std::string> expected = {
      "vendor.norvale.bluetooth_ext.IBluetoothCcc/default",
      "vendor.norvale.bluetooth_ext.IBluetoothExt/default",
      "android.hardware.bluetooth.ranging.IBluetoothChannelSounding/default",
      "vendor.norvale.bluetooth_ext.IBluetoothEwp/default",
      "vendor.norvale.bluetooth_ext.IBluetoothFinder/default",
      "vendor.norvale.bluetooth_ext.IBluetoothSar/default",
      "vendor.norvale.bluetooth_ext.IBTChannelAvoidance/default",
      "android.hardware.bluetooth.IBluetoothHci/default",
  };
  struct Case {
    size_t refused;
    bool hci_registered;
    std::vector<std::string> errors;
  };
  // Position 3 is channel sounding, an extension, so one error is logged and the HCI service still
  // comes back. Position 8 is the HCI service itself: null result, no log.
  const std::vector<Case> cases = {
      {0, true, {}},
      {3, true, {"Could not register BluetoothChannelSounding as a service!"}},
      {8, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    g_names.clear();
    g_refused = c.refused;
    vek::android_log::ScopedCapture capture;
    // The HCI service's construction waits on the clock.
    auto registered = std::async(std::launch::async, [] { return RegisterLegacyServices(Add); });
    // Every real millisecond of waiting moves the virtual clock by 10 ms, until the construction
    // on the other thread has finished.
    while (registered.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      bluetooth_hal::testing::AdvanceMs(10);
    }
    EXPECT_EQ(registered.get() != nullptr, c.hci_registered);
    // The same list holds for the refused cases, because Add records an attempt even when it
    // refuses it.
    EXPECT_EQ(g_names, expected);
    EXPECT_EQ(capture.Texts("bt_hal_service"), c.errors);
  }
}

}  // namespace
}  // namespace android::hardware::bluetooth::aidl::btlinux
