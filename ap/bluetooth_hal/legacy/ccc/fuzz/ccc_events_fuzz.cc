// Controller events into the legacy flow control with the CCC service's
// watchers registered: time-sync, presence and confidence reports and the
// command completions, as the transport's reader hands them over, after a
// registration for the seeds' peer (so that reports reach a client).
//
// Events the flow control reports as invalid (cut short, or too short for
// their opcode) end the process by design; this target passes only events
// that get past those checks. Files (wake-lock votes) go under a root
// removed after each input; the time-sync node and the context hub socket
// are absent there.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "aidl/vendor/norvale/bluetooth_ext/BnBluetoothCccCallback.h"
#include "bluetooth_hal/legacy/ccc/bluetooth_ccc.h"
#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"
#include "pathroot/pathroot.h"

namespace {

namespace hci = ::android::hardware::bluetooth::hci;
namespace ext = ::aidl::vendor::norvale::bluetooth_ext;
using vendor::norvale::bluetooth_ext::ccc::aidl::implementation::BluetoothCcc;

class Client : public ext::BnBluetoothCccCallback {
 public:
  ndk::ScopedAStatus onEventGenerated(const ext::Timestamp&, const std::vector<uint8_t>&,
                                      ext::Direction, ext::LmpEventId, int32_t) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onRegistered(bool) override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus onPresenceReportGenerated(const std::vector<uint8_t>&, int8_t,
                                               ext::PresenceReport) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onConfidenceReportGenerated(int32_t, ext::ConfidenceLevel) override {
    return ndk::ScopedAStatus::ok();
  }
};

bool PassesTheReportChecks(const std::vector<uint8_t>& event) {
  if (event.size() < 2 || event.size() != 2u + event[1]) return false;
  const size_t offset = event[0] == 0x0E ? 3 : event[0] == 0x0F ? 4 : event[0] == 0x19 ? 2 : 0;
  return offset == 0 || event.size() >= offset + 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> event(data, data + size);
  if (!PassesTheReportChecks(event)) return 0;
  vek::pathroot::TempRoot root("bt_legacy_ccc_events_fuzz");
  hci::testing::ScriptedLink link;
  hci::testing::UseLink(link);
  hci::HciFlowControl* flow =
      hci::shim::InitializeHciHandle([](const std::vector<uint8_t>&) {}, nullptr, nullptr, nullptr);
  if (flow != nullptr) {
    BluetoothCcc::OnBluetoothEnabled(flow);
    auto client = ndk::SharedRefBase::make<Client>();
    const std::vector<uint8_t> peer = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    (void)BluetoothCcc::Get()->registerForLmpEvents(
        client, peer, {ext::LmpEventId::CONNECT_IND, ext::LmpEventId::LL_PHY_UPDATE_IND});
    (void)BluetoothCcc::Get()->startPresenceReport(client, peer, 0, -60, false);
    (void)BluetoothCcc::Get()->startConfidenceReport(client, 0x40, {});
    link.Deliver(4, event);
    BluetoothCcc::OnBluetoothDisabled();
  }
  hci::shim::Deinitialize();
  ::android::hardware::bluetooth::Watchdog::Get().Clear();
  hci::shim::SetBackendFactory(nullptr);
  return 0;
}
