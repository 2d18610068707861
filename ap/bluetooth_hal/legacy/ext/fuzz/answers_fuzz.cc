// Controller answers into the legacy vendor services' watchers: an HCI
// inject call waiting for its Command Complete, and channel avoidance,
// EWP and the finder with commands in flight. After the input, a sound
// answer ends the inject call's wait.
//
// Events the flow control reports as invalid (cut short, or too short for
// their opcode) end the process by design; this target passes only events
// that get past those checks. Files go under a root removed after each
// input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "android-base/properties.h"
#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/ext/vendor_services.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"
#include "pathroot/pathroot.h"

namespace {

namespace hci = ::android::hardware::bluetooth::hci;
namespace legacy = ::vendor::norvale::bluetooth_ext::legacy;
using Avoidance = ::vendor::norvale::bluetooth_ext::bt_channel_avoidance::aidl::implementation::
    BTChannelAvoidance;
using Ewp = ::vendor::norvale::bluetooth_ext::ewp::aidl::implementation::BluetoothEwp;
using Finder = ::vendor::norvale::bluetooth_ext::finder::aidl::implementation::BluetoothFinder;
using Inject = ::vendor::norvale::bluetooth_ext::ext::aidl::implementation::BluetoothHciInject;

bool PassesTheFlowControlChecks(const std::vector<uint8_t>& event) {
  if (event.size() < 2 || event.size() != 2u + event[1]) return false;
  const size_t offset = event[0] == 0x0E ? 3 : event[0] == 0x0F ? 4 : event[0] == 0x19 ? 2 : 0;
  return offset == 0 || event.size() >= offset + 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> event(data, data + size);
  if (!PassesTheFlowControlChecks(event)) return 0;
  vek::pathroot::TempRoot root("bt_legacy_ext_answers_fuzz");
  ::android::base::SetPropertyForTesting(legacy::kAllowedUidsProperty, std::to_string(getuid()));
  hci::testing::ScriptedLink link;
  hci::testing::UseLink(link);
  hci::HciFlowControl* flow =
      hci::shim::InitializeHciHandle([](const std::vector<uint8_t>&) {}, nullptr, nullptr, nullptr);
  if (flow != nullptr) {
    Avoidance::OnBluetoothEnabled(flow);
    Ewp::OnBluetoothEnabled(flow);
    Finder::OnBluetoothEnabled(flow);
    Inject::OnBluetoothEnabled(flow);
    bool result = false;
    std::thread call([&] { (void)Inject::Get()->setBluetoothCmdPacket(0xFC4C, {1, 2}, &result); });
    while (link.written().empty()) std::this_thread::yield();
    (void)Avoidance::Get()->setBluetoothChannelStatus(std::vector<uint8_t>(10, 1));
    (void)Ewp::Get()->enableEwp(0x1234);
    link.Deliver(4, event);
    link.Deliver(4, {0x0E, 0x04, 0x01, 0x4C, 0xFC, 0x00});
    call.join();
    // The rest of the answers, so the counts end at zero.
    link.Deliver(4, {0x0E, 0x04, 0x01, 0x3F, 0x0C, 0x00});
    link.Deliver(4, {0x0E, 0x04, 0x01, 0x20, 0xFE, 0x00});
    link.Deliver(4, {0x0E, 0x04, 0x01, 0x3F, 0x0C, 0x00});
    link.Deliver(4, {0x0E, 0x04, 0x01, 0x20, 0xFE, 0x00});
    Avoidance::OnBluetoothDisabled();
    Ewp::OnBluetoothDisabled();
    Finder::OnBluetoothDisabled();
    Inject::OnBluetoothDisabled();
  }
  hci::shim::Deinitialize();
  ::android::hardware::bluetooth::Watchdog::Get().Clear();
  hci::shim::SetBackendFactory(nullptr);
  return 0;
}
