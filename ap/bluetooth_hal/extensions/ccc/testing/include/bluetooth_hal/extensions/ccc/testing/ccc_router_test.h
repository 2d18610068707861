#pragma once

// The router of the CCC tests: opened on the scripted controller of the
// test transport, enabled by the stack's HCI Reset, with the system-call
// layer given by the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/extensions/ccc/ccc_hci_formats.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "router_test_support.h"

namespace bluetooth_hal::extensions::ccc::testing {

inline BluetoothAddress Peer(uint8_t last = 0x66) {
  BluetoothAddress address;
  const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, last};
  std::copy(std::begin(bytes), std::end(bytes), address.begin());
  return address;
}

inline std::string Hex(const HalPacket& packet) {
  std::string text;
  char byte[4];
  for (const uint8_t value : packet) {
    std::snprintf(byte, sizeof(byte), "%s%02X", text.empty() ? "" : " ", value);
    text += byte;
  }
  return text;
}

class CccRouterTest : public ::testing::Test {
 protected:
  explicit CccRouterTest(util::SystemCallWrapper* system) : system_(system) {}

  void SetUp() override {
    util::SystemCallWrapper::SetWrapperForTesting(system_);
    util::ClearPropertiesForTesting();
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
        R"({"transport_type_priority": [150]})"));
    transport::TransportFactory::ResetForTesting();
    hci::testing::RegisterTestTransport();
    hci::testing::ScriptedController::Get().Reset();
    hci::HciRouter::RegisterChipProvisioner(
        [] { return std::make_unique<hci::testing::ScriptedChipProvisioner>(); });
    static_cast<hci::HciRouterClientAgentImpl&>(hci::HciRouterClientAgent::GetAgent())
        .ResetStateForTesting();
    hci::HciRouter::ResetForTesting();
    hci::testing::DrainRouter();
  }
  void TearDown() override {
    hci::HciRouter::GetRouter().Cleanup();
    hci::testing::DrainRouter();
    util::SystemCallWrapper::SetWrapperForTesting(nullptr);
  }
  // Opened, running and enabled; the controller's record starts empty.
  void Open() {
    ASSERT_TRUE(hci::HciRouter::GetRouter().Initialize(stack_));
    ASSERT_TRUE(bluetooth_hal::testing::Eventually(
        [] { return hci::HciRouter::GetRouter().GetHalState() == HalState::kRunning; }));
    hci::testing::DrainRouter();
    ASSERT_TRUE(hci::HciRouter::GetRouter().Send(HalPacket{0x01, 0x03, 0x0C, 0x00}));
    hci::testing::DrainRouter();
    hci::testing::DrainRouter();
    ASSERT_TRUE(hci::HciRouterClientAgent::GetAgent().IsBluetoothEnabled());
    hci::testing::ScriptedController::Get().Reset();
  }
  static void FromController(const HalPacket& packet) {
    hci::testing::ScriptedController::Get().Deliver(packet);
    hci::testing::DrainRouter();
    hci::testing::DrainRouter();
  }
  // The commands of `opcode` the controller received, as text.
  static std::vector<std::string> CommandsAtTheController(uint16_t opcode) {
    std::vector<std::string> commands;
    for (const HalPacket& packet : hci::testing::ScriptedController::Get().Sent()) {
      if (packet.size() >= 3 && packet[0] == 0x01 && packet[1] == (opcode & 0xFF) &&
          packet[2] == (opcode >> 8)) {
        commands.push_back(Hex(packet));
      }
    }
    return commands;
  }
  // The same once `count` of them went out (the router sends one command
  // at a time, the next after the answer to the last).
  static std::vector<std::string> AwaitCommands(uint16_t opcode, size_t count) {
    bluetooth_hal::testing::Eventually([&] {
      hci::testing::DrainRouter();
      return CommandsAtTheController(opcode).size() >= count;
    });
    return CommandsAtTheController(opcode);
  }
  // Whether the stack received an event with this sub-event code.
  bool StackGotVendorEvent(uint8_t sub_event) {
    for (const HalPacket& packet : stack_->Packets()) {
      if (packet.size() > 3 && packet[1] == 0xFF && packet[3] == sub_event) return true;
    }
    return false;
  }

  util::SystemCallWrapper* system_;
  std::shared_ptr<hci::testing::RecordingStack> stack_ =
      std::make_shared<hci::testing::RecordingStack>();
};

}  // namespace bluetooth_hal::extensions::ccc::testing
