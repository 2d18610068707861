#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/bluetooth_activities.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "router_test_support.h"

namespace bluetooth_hal::hci {
namespace {

// LE Connection Complete: status, handle, role, peer address type, peer
// address (least significant byte first), then the rest.
HalPacket LeConnectionComplete(uint8_t status, uint16_t handle,
                               std::vector<uint8_t> address = {0x66, 0x55, 0x44, 0x33, 0x22,
                                                               0x11}) {
  HalPacket packet({0x04, 0x3E, 19, 0x01, status, static_cast<uint8_t>(handle & 0xFF),
                    static_cast<uint8_t>(handle >> 8), 0x00, 0x00});
  for (uint8_t byte : address) packet.push_back(byte);
  for (int i = 0; i < 7; ++i) packet.push_back(0);
  return packet;
}

HalPacket DisconnectionComplete(uint8_t status, uint16_t handle) {
  return HalPacket({0x04, 0x05, 0x04, status, static_cast<uint8_t>(handle & 0xFF),
                    static_cast<uint8_t>(handle >> 8), 0x13});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ActivitiesTest : public ::testing::Test {
 protected:
  void Feed(const HalPacket& packet) {
    tracker_->OnMonitorPacketCallback(MonitorMode::kMonitor, packet);
  }
  std::string DumpText() {
    const std::vector<debug::Coredump> sections = tracker_->Dump();
    EXPECT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].title, "Bluetooth Activities");
    return sections[0].content;
  }

  std::shared_ptr<BluetoothActivitiesImpl> tracker_ =
      HciRouterClient::Create<BluetoothActivitiesImpl>();
  std::vector<int> counts_;
};

TEST_F(ActivitiesTest, FailedConnectionIsRecordedButNotConnected) {
  tracker_->RegisterConnectionCountChangedCallback([this](int count) { counts_.push_back(count); });
  Feed(LeConnectionComplete(0x3E, 0x0040));
  EXPECT_FALSE(tracker_->IsConnected(0x0040));
  EXPECT_TRUE(counts_.empty());
  EXPECT_NE(DumpText().find("LE Connection Complete 0x01, connection handle: 0x0040, BD address: "
                            "XX:XX:XX:XX:55:66, status: Unknown result code"),
            std::string::npos);
}

TEST_F(ActivitiesTest, ConnectionsDisconnectionsAndListeners) {
  auto remove = tracker_->RegisterConnectionCountChangedCallback(
      [this](int count) { counts_.push_back(count); });
  Feed(LeConnectionComplete(0x00, 0x0041));
  EXPECT_TRUE(tracker_->IsConnected(0x0041));
  EXPECT_TRUE(tracker_->HasConnectedDevice());
  // The same handle again: address replaced, count unchanged, listeners told.
  Feed(LeConnectionComplete(0x00, 0x0041, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(tracker_->GetConnectionHandleCount(), 1u);
  // A handle never connected: the zero address, the count unchanged.
  Feed(DisconnectionComplete(0x00, 0x0099));
  EXPECT_NE(DumpText().find("connection handle: 0x0099, BD address: XX:XX:XX:XX:00:00"),
            std::string::npos);
  Feed(DisconnectionComplete(0x00, 0x0041));
  EXPECT_FALSE(tracker_->HasConnectedDevice());
  EXPECT_NE(DumpText().find("Disconnect Complete 0x05, connection handle: 0x0041, BD address: "
                            "XX:XX:XX:XX:02:01, status: Success"),
            std::string::npos);
  // Chip closed with nothing connected: told 0.
  tracker_->OnBluetoothChipClosed();
  EXPECT_EQ(counts_, (std::vector<int>{1, 1, 1, 0, 0}));

  remove();
  remove();
  Feed(LeConnectionComplete(0x00, 0x0042));
  EXPECT_EQ(counts_.size(), 5u);
}

TEST_F(ActivitiesTest, HistoryKeepsTheLast64Events) {
  for (uint16_t handle = 1; handle <= 65; ++handle) Feed(LeConnectionComplete(0x0C, handle));
  const std::vector<std::string> lines = Lines(DumpText());
  ASSERT_EQ(lines.size(), 64u);
  EXPECT_NE(lines.front().find("connection handle: 0x0002,"), std::string::npos);
  EXPECT_NE(lines.back().find("connection handle: 0x0041,"), std::string::npos);
  EXPECT_NE(lines.back().find("status: Command Disallowed"), std::string::npos);
  // Short events take the defaults.
  Feed(HalPacket({0x04, 0x05}));
  EXPECT_NE(Lines(DumpText())
                .back()
                .find("connection handle: 0x0000, BD address: XX:XX:XX:XX:00:00, "
                      "status: Success"),
            std::string::npos);
}

TEST(BluetoothAddressTest, TextHidesAllButTheLastTwoBytes) {
  BluetoothAddress address;
  EXPECT_EQ(address.ToString(), "XX:XX:XX:XX:00:00");
  address = BluetoothAddress();
  address[4] = 0xAB;
  address[5] = 0x0C;
  EXPECT_EQ(address.ToString(), "XX:XX:XX:XX:AB:0C");
  EXPECT_EQ(ToHexString(0x3E, 2), "0x3e");
  EXPECT_EQ(ToHexString(0x41, 4), "0x0041");
  EXPECT_EQ(StatusName(25), "Unknown LMP PDU");
  EXPECT_EQ(StatusName(26), "Unknown result code");
}

// Through the router: the tracker is a monitoring client, so the stack
// gets the event as well.

TEST(ActivitiesRouterTest, EventsFromTheControllerReachTrackerAndStack) {
  testing::NoWakeLocks no_wake_locks;
  util::SystemCallWrapper::SetWrapperForTesting(&no_wake_locks);
  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"transport_type_priority": [150]})"));
  testing::RegisterTestTransport();
  HciRouter::RegisterChipProvisioner(
      [] { return std::make_unique<testing::ScriptedChipProvisioner>(); });
  BluetoothActivities::Start();
  auto stack = std::make_shared<testing::RecordingStack>();
  ASSERT_TRUE(HciRouter::GetRouter().Initialize(stack));
  ASSERT_TRUE(bluetooth_hal::testing::Eventually(
      [] { return HciRouter::GetRouter().GetHalState() == HalState::kRunning; }));
  testing::DrainRouter();

  testing::ScriptedController::Get().Deliver(LeConnectionComplete(0x00, 0x0007));
  testing::DrainRouter();
  EXPECT_TRUE(BluetoothActivities::Get().IsConnected(0x0007));
  ASSERT_FALSE(stack->Packets().empty());
  EXPECT_EQ(stack->Packets().back(), LeConnectionComplete(0x00, 0x0007));

  // The chip closing forgets every connection.
  HciRouter::GetRouter().Cleanup();
  EXPECT_FALSE(BluetoothActivities::Get().HasConnectedDevice());
  testing::DrainRouter();
  util::SystemCallWrapper::SetWrapperForTesting(nullptr);
}

}  // namespace
}  // namespace bluetooth_hal::hci
