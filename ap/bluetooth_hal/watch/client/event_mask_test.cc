// The event-mask modifier in the router, between a recording stack and the
// scripted controller of the test transport.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "bluetooth_hal/watch/client/event_mask_modifier.h"
#include "router_test_support.h"

namespace bluetooth_hal::zandrel::client {
namespace {

using bluetooth_hal::testing::Eventually;
using hci::HalPacket;
using hci::HciRouter;
using hci::testing::DrainRouter;
using hci::testing::ScriptedController;

HalPacket SetEventMask(std::vector<uint8_t> mask) {
  std::vector<uint8_t> bytes{0x01, 0x01, 0x0C, static_cast<uint8_t>(mask.size())};
  bytes.insert(bytes.end(), mask.begin(), mask.end());
  return HalPacket(bytes);
}

class EventMaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::SystemCallWrapper::SetWrapperForTesting(&no_wake_locks_);
    util::ClearPropertiesForTesting();
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
        R"({"transport_type_priority": [150]})"));
    transport::TransportFactory::ResetForTesting();
    hci::testing::RegisterTestTransport();
    ScriptedController::Get().Reset();
    HciRouter::RegisterChipProvisioner(
        [] { return std::make_unique<hci::testing::ScriptedChipProvisioner>(); });
    static_cast<hci::HciRouterClientAgentImpl&>(hci::HciRouterClientAgent::GetAgent())
        .ResetStateForTesting();
    HciRouter::ResetForTesting();
    DrainRouter();
    EventMaskModifier::Enable();
  }
  void TearDown() override {
    HciRouter::GetRouter().Cleanup();
    DrainRouter();
    util::SystemCallWrapper::SetWrapperForTesting(nullptr);
  }
  // Opened, running and enabled by the stack's HCI Reset.
  void Open() {
    ASSERT_TRUE(HciRouter::GetRouter().Initialize(stack_));
    ASSERT_TRUE(
        Eventually([] { return HciRouter::GetRouter().GetHalState() == HalState::kRunning; }));
    DrainRouter();
    StackSends(HalPacket{0x01, 0x03, 0x0C, 0x00});
    ASSERT_TRUE(hci::HciRouterClientAgent::GetAgent().IsBluetoothEnabled());
  }
  static void StackSends(const HalPacket& packet) {
    ASSERT_TRUE(HciRouter::GetRouter().Send(packet));
    DrainRouter();
    DrainRouter();
  }
  // The Set Event Masks the controller received.
  static std::vector<HalPacket> MasksAtTheController() {
    std::vector<HalPacket> masks;
    for (const HalPacket& packet : ScriptedController::Get().Sent()) {
      if (packet.size() >= 3 && packet[0] == 0x01 && packet[1] == 0x01 && packet[2] == 0x0C) {
        masks.push_back(packet);
      }
    }
    return masks;
  }
  // The answers to Set Event Mask the stack received.
  size_t AnswersAtTheStack() {
    size_t count = 0;
    // The changed command was no command of the stack's queue: its answer
    // reaches the stack as an event of its own.
    std::vector<HalPacket> packets = stack_->Commands();
    for (const HalPacket& packet : stack_->Packets()) packets.push_back(packet);
    for (const HalPacket& packet : packets) {
      if (packet.size() >= 6 && packet[1] == 0x0E && packet[4] == 0x01 && packet[5] == 0x0C)
        ++count;
    }
    return count;
  }

  hci::testing::NoWakeLocks no_wake_locks_;
  std::shared_ptr<hci::testing::RecordingStack> stack_ =
      std::make_shared<hci::testing::RecordingStack>();
};

TEST_F(EventMaskTest, FirstMaskAfterEachEnableLosesSniffSubrating) {
  vek::android_log::ScopedCapture capture;
  Open();
  const std::vector<uint8_t> all{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F};
  const HalPacket changed = SetEventMask({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xDF, 0xFF, 0x3F});
  StackSends(SetEventMask(all));
  StackSends(SetEventMask(all));
  std::vector<HalPacket> masks = MasksAtTheController();
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(masks[0], changed);
  EXPECT_EQ(masks[1], SetEventMask(all));
  EXPECT_EQ(AnswersAtTheStack(), 2u);
  EXPECT_EQ(capture.Texts("bluetooth_hal.zandrel.event_mask_modifier"),
            std::vector<std::string>{
                "OnMonitorPacketCallback: Disabling sniff subrating from the event mask"});

  // Closed and opened again: the next one is changed again.
  HciRouter::GetRouter().Cleanup();
  DrainRouter();
  ScriptedController::Get().Reset();
  Open();
  StackSends(SetEventMask(all));
  masks = MasksAtTheController();
  ASSERT_EQ(masks.size(), 1u);
  EXPECT_EQ(masks[0], changed);
}

TEST_F(EventMaskTest, MaskWithTheBitClearOrTooShortGoesOnUnchanged) {
  struct Case {
    const char* name;
    HalPacket sent;
  };
  const Case cases[] = {
      {"bit clear", SetEventMask({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xDF, 0xFF, 0x3F})},
      {"short", SetEventMask({0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedController::Get().Reset();
    Open();
    StackSends(c.sent);
    const std::vector<HalPacket> masks = MasksAtTheController();
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(masks[0], c.sent);
    HciRouter::GetRouter().Cleanup();
    DrainRouter();
  }
}

}  // namespace
}  // namespace bluetooth_hal::zandrel::client
