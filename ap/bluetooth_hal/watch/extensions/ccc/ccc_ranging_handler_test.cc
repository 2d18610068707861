// The ranging handler in the router, between a recording stack and the
// scripted controller of the test transport.
#include "bluetooth_hal/watch/extensions/ccc/ccc_ranging_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bluetooth_hal/extensions/ccc/testing/ccc_router_test.h"

namespace bluetooth_hal::zandrel::watch::extensions::ccc {
namespace {

using bluetooth_hal::extensions::ccc::testing::CccRouterTest;
using bluetooth_hal::extensions::ccc::testing::Peer;

// The expected command strings show it low byte first, as 00 FF after the packet type 01.
constexpr uint16_t kRangingOpcode = 0xFF00;

class Presence : public CccRangingPresenceReportCallback {
 public:
  using CccRangingPresenceReportCallback::CccRangingPresenceReportCallback;
  void OnPresenceReportGenerated(const BluetoothAddress& address, AddressType type,
                                 CccPresenceReport report) override {
    // Checked inside the callback, so a report delivered to the wrong peer fails even where a test
    // looks only at the values.
    EXPECT_EQ(address, GetAddress());
    EXPECT_EQ(type, GetAddressType());
    // Kept as int so that a value such as 9 can be compared as a plain number.
    reports.push_back(static_cast<int>(report));
  }
  std::vector<int> reports;
};

class Confidence : public CccRangingConfidenceReportCallback {
 public:
  using CccRangingConfidenceReportCallback::CccRangingConfidenceReportCallback;
  void OnConfidenceReportGenerated(int handle, CccConfidenceLevel level) override {
    EXPECT_EQ(handle, GetConnectionHandle());
    levels.push_back(static_cast<int>(level));
  }
  std::vector<int> levels;
};

// The length 0x09 counts the sub-event, six address bytes, type and report. The address goes low
// byte first, so last is the final byte in display order: 0x66 gives the address of Peer(), 0x77 a
// different one.
hci::HalPacket PresenceEvent(uint8_t last, uint8_t type, uint8_t report) {
  return hci::HalPacket{0x04, 0xFF, 0x09, 0xD1, last, 0x55, 0x44, 0x33, 0x22, 0x11, type, report};
}
// The length 0x04 counts the sub-event, two handle bytes and the level. Handle 0x0041 is written
// as 41 00.
hci::HalPacket ConfidenceEvent(uint16_t handle, uint8_t level) {
  return hci::HalPacket{0x04,
                        0xFF,
                        0x04,
                        0xD2,
                        static_cast<uint8_t>(handle & 0xFF),
                        static_cast<uint8_t>(handle >> 8),
                        level};
}

class CccRangingHandlerTest : public CccRouterTest {
 protected:
  CccRangingHandlerTest() : CccRouterTest(&no_wake_locks_) {}
  void SetUp() override {
    CccRouterTest::SetUp();
    // The handler is process-wide and outlives each fixture, so its monitors are registered once
    // for all tests. The flag is static for the same reason.
    static bool started = false;
    if (!started) CccRangingHandler::GetHandler().Start();
    started = true;
  }
  hci::testing::NoWakeLocks no_wake_locks_;
};

TEST_F(CccRangingHandlerTest, CommandsOfStartsAndStops) {
  Open();
  CccRangingHandler& handler = CccRangingHandler::GetHandler();
  CccConfidenceReportConfig config;
  config.poll_rate = 0xFFFF;
  config.bytes = {0xF4, 2, 2, 6, 6, 8, 3, 1};
  // Null callbacks are accepted: the command is still sent and nothing is stored, which leaves the
  // shared handler's lists as they were for the next test.
  EXPECT_TRUE(handler.StartPresenceReport(nullptr, Peer(), 0, -60, true));
  // Type 1 was never started, which shows that a stop is sent without a matching callback.
  EXPECT_TRUE(handler.StopPresenceReport(Peer(), 1));
  EXPECT_TRUE(handler.StartConfidenceReport(nullptr, 0x0040, config));
  EXPECT_TRUE(handler.StopConfidenceReport(0x0040));
  // In the first command C4 is -60 as a signed byte, E8 03 is 1000 for both interval and window,
  // 05 00 is the lost timeout and the last 01 is the motion trigger. The stop has zeros in these
  // places. In the third, FF FF is the poll rate and the final eight bytes are config.bytes in
  // order.
  EXPECT_EQ(AwaitCommands(kRangingOpcode, 4),
            (std::vector<std::string>{
                "01 00 FF 11 03 66 55 44 33 22 11 00 01 C4 E8 03 E8 03 05 00 01",
                "01 00 FF 11 03 66 55 44 33 22 11 01 00 00 00 00 00 00 00 00 00",
                "01 00 FF 11 04 40 00 01 FF FF 03 03 06 F4 02 02 06 06 08 03 01",
                "01 00 FF 11 04 40 00 00 00 00 03 03 06 00 00 00 00 00 00 00 00",
            }));
}

TEST_F(CccRangingHandlerTest, ReportsReachTheCallbacksOfTheirPeerOrConnection) {
  Open();
  CccRangingHandler& handler = CccRangingHandler::GetHandler();
  // The first two share address and type and must both be called. The third differs in type alone,
  // so it shows that the address is not enough for a match.
  auto first = std::make_shared<Presence>(Peer(), 0);
  auto second = std::make_shared<Presence>(Peer(), 0);
  auto other_type = std::make_shared<Presence>(Peer(), 1);
  auto handle_40 = std::make_shared<Confidence>(0x40);
  auto handle_41 = std::make_shared<Confidence>(0x41);
  ASSERT_TRUE(handler.StartPresenceReport(first, Peer(), 0, -60, false));
  ASSERT_TRUE(handler.StartPresenceReport(second, Peer(), 0, -60, false));
  ASSERT_TRUE(handler.StartPresenceReport(other_type, Peer(), 1, -60, false));
  ASSERT_TRUE(handler.StartConfidenceReport(handle_40, 0x40, {}));
  ASSERT_TRUE(handler.StartConfidenceReport(handle_41, 0x41, {}));

  FromController(PresenceEvent(0x66, 0, 2));
  FromController(PresenceEvent(0x77, 0, 1));  // no callback: dropped
  FromController(PresenceEvent(0x66, 0, 9));  // passed on unchanged
  FromController(ConfidenceEvent(0x40, 3));
  // The length byte promises four bytes but only three follow, so the level is missing.
  FromController(hci::HalPacket{0x04, 0xFF, 0x04, 0xD2, 0x40, 0x00});  // short: ignored
  EXPECT_EQ(first->reports, (std::vector<int>{2, 9}));
  EXPECT_EQ(second->reports, (std::vector<int>{2, 9}));
  EXPECT_TRUE(other_type->reports.empty());
  EXPECT_EQ(handle_40->levels, std::vector<int>{3});
  EXPECT_TRUE(handle_41->levels.empty());
  // Interception does not depend on a match: the report for the unknown peer must stay away from
  // the stack too.
  EXPECT_FALSE(StackGotVendorEvent(0xD1));
  EXPECT_FALSE(StackGotVendorEvent(0xD2));

  // Stopping the peer removes both of its callbacks.
  ASSERT_TRUE(handler.StopPresenceReport(Peer(), 0));
  // Two events that differ only in type: the stopped type 0 must stay silent while type 1 still
  // reports.
  FromController(PresenceEvent(0x66, 0, 1));
  FromController(PresenceEvent(0x66, 1, 1));
  EXPECT_EQ(first->reports.size(), 2u);
  EXPECT_EQ(second->reports.size(), 2u);
  EXPECT_EQ(other_type->reports, std::vector<int>{1});

  // After a disable nothing is reported until new starts.
  hci::HciRouter::GetRouter().Cleanup();
  hci::testing::DrainRouter();
  hci::testing::ScriptedController::Get().Reset();
  Open();
  // Neither type 1 nor handle 0x41 was ever stopped, so their silence here comes from the lists
  // being cleared on disable.
  FromController(PresenceEvent(0x66, 1, 2));
  FromController(ConfidenceEvent(0x41, 1));
  EXPECT_EQ(other_type->reports, std::vector<int>{1});
  EXPECT_TRUE(handle_41->levels.empty());
}

}  // namespace
}  // namespace bluetooth_hal::zandrel::watch::extensions::ccc
