// Controller packets (and stack commands between them) into a running
// router with its clients: the connection tracker, a monitoring and an
// intercepting client. The scripted controller holds its answers, so the
// input's own events complete the commands.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/bluetooth_activities.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "router_fuzz_input.h"
#include "router_test_support.h"

namespace {

using namespace bluetooth_hal;
using namespace bluetooth_hal::hci;

class WatchingClient : public HciRouterClient {
 public:
  explicit WatchingClient(MonitorMode mode) {
    RegisterMonitor(HciCommandCompleteEventMonitor(0x1001), mode);
    RegisterMonitor(HciMonitor(HciMonitorType::kEvent, 0x3E).MonitorOffsetAsValue(3, 0x02), mode);
    RegisterMonitor(HciMonitor(HciMonitorType::kEvent, 0xFF).MonitorOffsetNotValue(3, 0x00), mode);
  }
  void OnCommandCallback(const HalPacket&) override {}
};

struct Setup {
  Setup() {
    util::SystemCallWrapper::SetWrapperForTesting(&no_wake_locks);
    config::HalConfigLoader::GetLoader().LoadConfigFromString(
        R"({"transport_type_priority": [150]})");
    testing::RegisterTestTransport();
    HciRouter::RegisterChipProvisioner(
        [] { return std::make_unique<testing::ScriptedChipProvisioner>(); });
    BluetoothActivities::Start();
    monitor = HciRouterClient::Create<WatchingClient>(MonitorMode::kMonitor);
    interceptor = HciRouterClient::Create<WatchingClient>(MonitorMode::kIntercept);
    HciRouter::GetRouter().Initialize(stack);
    while (HciRouter::GetRouter().GetHalState() != HalState::kRunning) testing::DrainRouter();
    testing::ScriptedController::Get().SetAutoReply(false);
  }
  testing::NoWakeLocks no_wake_locks;
  std::shared_ptr<testing::RecordingStack> stack = std::make_shared<testing::RecordingStack>();
  std::shared_ptr<WatchingClient> monitor;
  std::shared_ptr<WatchingClient> interceptor;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* setup = new Setup();
  (void)setup;
  for (const fuzz::FuzzRecord& record : fuzz::SplitRecords(data, size)) {
    HalPacket packet(record.bytes);
    if (record.from_stack) {
      if (packet.empty()) continue;
      packet[0] = 0x01;
      HciRouter::GetRouter().Send(packet);
    } else {
      testing::ScriptedController::Get().Deliver(packet);
    }
    testing::DrainRouter();
  }
  // Whatever the input left outstanding is answered, so the next input
  // starts with an empty queue.
  while (testing::RouterAsync().QueuedCommandCount() > 0) {
    const std::vector<HalPacket> sent = testing::ScriptedController::Get().Sent();
    testing::ScriptedController::Get().Deliver(
        testing::CommandComplete(sent.back().GetCommandOpcode()));
    testing::DrainRouter();
  }
  return 0;
}
