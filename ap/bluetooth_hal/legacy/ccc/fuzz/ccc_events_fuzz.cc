// Controller events into the legacy flow control with the CCC service's
// watchers registered: time-sync, presence and confidence reports and the
// command completions, as the transport's reader hands them over. The
// time-sync node and the context hub socket are absent (the service then
// reads time 0 and the nanoapp sends fail), which leaves no files behind.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bluetooth_hal/legacy/ccc/bluetooth_ccc.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"

namespace {

namespace hci = ::android::hardware::bluetooth::hci;
using vendor::norvale::bluetooth_ext::ccc::aidl::implementation::BluetoothCcc;

struct Setup {
  Setup() {
    hci::testing::UseLink(link);
    flow = hci::shim::InitializeHciHandle([](const std::vector<uint8_t>&) {}, nullptr, nullptr,
                                          nullptr);
    BluetoothCcc::OnBluetoothEnabled(flow);
  }
  hci::testing::ScriptedLink link;
  hci::HciFlowControl* flow = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* setup = new Setup();
  if (size == 0) return 0;
  setup->link.Deliver(4, std::vector<uint8_t>(data, data + size));
  return 0;
}
