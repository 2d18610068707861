/*
 * Feeds packets straight into the DebugMonitor callback and checks the returned mode, the loopback
 * flag and the log. The monitor is one instance for the process, so each test turns Bluetooth off
 * at its end to leave loopback mode for the next.
 */
#include <gtest/gtest.h>

#include <memory>

#include "android/log_capture.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/debug/debug_monitor.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::debug {
namespace {

using hci::HalPacket;
using hci::MonitorMode;

// Direction and source have to be set by hand, as the monitors match on the direction and the
// loopback path on the source.
HalPacket StackCommand(HalPacket packet) {
  packet.SetDirection(hci::PacketDirection::kHostToController);
  packet.SetSource(hci::PacketSource::kStack);
  return packet;
}

class DebugMonitorTest : public ::testing::Test {
 protected:
  // Start does nothing when an earlier test has already made the monitor.
  void SetUp() override {
    DebugMonitor::Start();
    monitor_ = DebugMonitor::Get();
    ASSERT_NE(monitor_, nullptr);
  }
  void TearDown() override { monitor_->OnBluetoothDisabled(); }
  DebugMonitor* monitor_ = nullptr;
};

// The cases run in order on one monitor, so each "off" case but the last follows an "on" case and
// shows a real change. The opcode 0x1802 is sent low byte first.
TEST_F(DebugMonitorTest, WriteLoopbackModeSwitchesFlowControl) {
  struct Case {
    HalPacket command;
    bool loopback;
  };
  const Case cases[] = {
      {{0x01, 0x02, 0x18, 0x01, 0x01}, true},
      {{0x01, 0x02, 0x18, 0x01, 0x02}, false},  // remote loopback
      {{0x01, 0x02, 0x18, 0x01, 0x01}, true},
      {{0x01, 0x02, 0x18, 0x01}, false},  // no parameter
      {{0x01, 0x02, 0x18, 0x01, 0x00}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.ToString());
    // The command is only watched, so it still goes on to the controller.
    EXPECT_EQ(monitor_->OnPacketCallback(StackCommand(c.command)), MonitorMode::kMonitor);
    EXPECT_EQ(monitor_->IsLoopbackMode(), c.loopback);
  }
}

TEST_F(DebugMonitorTest, InLoopbackModeStackCommandsBypassFlowControl) {
  const HalPacket reset = StackCommand({0x01, 0x03, 0x0C, 0x00});
  // Before loopback mode the same Reset is left to the router, which makes the result after the
  // switch meaningful.
  EXPECT_EQ(monitor_->OnPacketCallback(reset), MonitorMode::kNone);
  monitor_->OnPacketCallback(StackCommand({0x01, 0x02, 0x18, 0x01, 0x01}));
  ASSERT_TRUE(monitor_->IsLoopbackMode());
  // Sent at once, without the router's queue; the router counts it done.
  EXPECT_EQ(monitor_->OnPacketCallback(reset), MonitorMode::kIntercept);
  // Packets not from the stack, and data, are left to the router.
  HalPacket own = reset;
  own.SetSource(hci::PacketSource::kHalClient);
  EXPECT_EQ(monitor_->OnPacketCallback(own), MonitorMode::kNone);
  // Type 0x02 is ACL data, which keeps its normal path even when it comes from the stack.
  EXPECT_EQ(monitor_->OnPacketCallback(StackCommand({0x02, 0x01, 0x00, 0x00, 0x00})),
            MonitorMode::kNone);
  // Bluetooth off leaves loopback mode.
  monitor_->OnBluetoothDisabled();
  EXPECT_FALSE(monitor_->IsLoopbackMode());
  EXPECT_EQ(monitor_->OnPacketCallback(reset), MonitorMode::kNone);
}

TEST_F(DebugMonitorTest, DebugInfoTrafficReachesTheDebugCentre) {
  vek::android_log::ScopedCapture capture;
  // 0x5B, 0xFD is opcode 0xFD5B with the low byte first.
  EXPECT_EQ(monitor_->OnPacketCallback(StackCommand({0x01, 0x5B, 0xFD, 0x00})),
            MonitorMode::kMonitor);
  EXPECT_TRUE(capture.Contains("Debug Info command detected!"));
  // Debug-info events are taken away from the stack; a short one only
  // logs in the debug centre.
  HalPacket event{0x04, 0xFF, 0x03, 0x57, 0x01, 0x00};
  event.SetDirection(hci::PacketDirection::kControllerToHost);
  // The event has six bytes, enough for the monitor to match the sub-event in byte 3 but too few
  // for the debug centre.
  EXPECT_EQ(monitor_->OnPacketCallback(event), MonitorMode::kIntercept);
  EXPECT_TRUE(capture.Contains("HandleDebugInfoEvent: Invalid length of debug info event!"));
  EXPECT_FALSE(DebugCentral::Get().IsCoredumpGenerated());
}

}  // namespace
}  // namespace bluetooth_hal::debug
