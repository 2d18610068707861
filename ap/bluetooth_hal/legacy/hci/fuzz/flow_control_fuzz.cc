// Fuzz target: the controller's events, and the stack's commands between
// them, through the flow control with its watchers. Input: records of
// {kind, length, bytes}; kind bit 0 set: a command from the stack, else an
// event from the controller.
//
// Events the flow control reports as invalid (cut short, or too short for
// their opcode) end the process by design (the error report); the tests
// cover them, and this target passes only events that get past those
// checks, so that everything after them is fuzzed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/hci/hci_flow_control.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"
#include "pathroot/pathroot.h"

namespace {

using android::hardware::bluetooth::hci::HciEventWatcher;
using android::hardware::bluetooth::hci::HciFlowControl;
namespace shim = android::hardware::bluetooth::hci::shim;

class Watcher : public HciEventWatcher {
 public:
  Watcher(uint8_t code, uint16_t opcode, bool consume)
      : HciEventWatcher("fuzz", code, opcode), consume_(consume) {}
  bool OnEventReceive(const std::vector<uint8_t>& event) override { return consume_; }

 private:
  bool consume_;
};

// The checks after which the flow control reports an event as invalid.
bool PassesTheReportChecks(const std::vector<uint8_t>& event) {
  if (event.size() < 2 || event.size() != 2u + event[1]) return false;
  const size_t offset = event[0] == 0x0E ? 3 : event[0] == 0x0F ? 4 : event[0] == 0x19 ? 2 : 0;
  return offset == 0 || event.size() >= offset + 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The wake-lock votes' files go under a root removed after each input.
  vek::pathroot::TempRoot root("bt_legacy_flow_control_fuzz");
  android::hardware::bluetooth::hci::testing::ScriptedLink link;
  android::hardware::bluetooth::hci::testing::UseLink(link);
  size_t stack_events = 0;
  HciFlowControl* flow = shim::InitializeHciHandle(
      [&stack_events](const std::vector<uint8_t>&) { ++stack_events; }, nullptr, nullptr, nullptr);
  Watcher reset(0x0E, 0x0C03, true);
  Watcher any(0x0E, 0, false);
  Watcher vendor(0xFF, 0, true);
  for (HciEventWatcher* watcher :
       {static_cast<HciEventWatcher*>(&reset), static_cast<HciEventWatcher*>(&any),
        static_cast<HciEventWatcher*>(&vendor)}) {
    flow->RegisterEventWatcher(watcher);
  }
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t kind = data[at];
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    const std::vector<uint8_t> bytes(data + at + 2, data + at + 2 + length);
    at += 2 + length;
    if (kind & 1) {
      flow->Send(HciFlowControl::kCommand, bytes.data(), bytes.size());
    } else if (PassesTheReportChecks(bytes)) {
      link.Deliver(4, bytes);
    }
  }
  flow->UnregisterEventWatcher(&reset);
  flow->UnregisterEventWatcher(&any);
  flow->UnregisterEventWatcher(&vendor);
  shim::Deinitialize();
  android::hardware::bluetooth::Watchdog::Get().Clear();
  shim::SetBackendFactory(nullptr);
  return 0;
}
