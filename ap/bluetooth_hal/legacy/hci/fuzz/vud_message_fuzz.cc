// Fuzz target: messages of the MCU's sensor framework (type 8) as the
// sensor-framework transport receives them; their packets and errors go to
// callbacks that drop them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/legacy/hci/vud_helper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using android::hardware::bluetooth::hci::VudHelper;
  static bool ready = [] {
    static vek::android_log::ScopedCapture* quiet = new vek::android_log::ScopedCapture();
    (void)quiet;
    VudHelper::Get().SetErrorReporter([](uint8_t, const std::string&) {});
    auto drop = [](const std::vector<uint8_t>&) {};
    VudHelper::Get().InitializeCallback(drop, drop, drop, drop);
    return true;
  }();
  (void)ready;
  vud::VudTransportMgr::Dispatch(VudHelper::kMsgTypeHci, data, size);
  return 0;
}
