#include <gtest/gtest.h>

#include <map>

#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/hci/hci_monitor.h"
#include "bluetooth_hal/hci/hci_packet_check.h"

namespace bluetooth_hal::hci {
namespace {

HalPacket WithDirection(HalPacket packet, PacketDirection direction) {
  packet.SetDirection(direction);
  return packet;
}

TEST(HalPacketTest, ReadersOfShortAndOtherPackets) {
  EXPECT_EQ(HalPacket({0x01, 0x03}).GetCommandOpcode(), 0);
  EXPECT_EQ(HalPacket({0x01, 0x03, 0x0C, 0x00}).GetCommandOpcode(), 0x0C03);
  EXPECT_EQ(HalPacket({0x02, 0x03, 0x0C, 0x00}).GetCommandOpcode(), 0);

  EXPECT_EQ(HalPacket({0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C}).GetCommandCompleteEventResult(), 0xFF);
  EXPECT_EQ(HalPacket({0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x12}).GetCommandCompleteEventResult(),
            0x12);
  EXPECT_EQ(HalPacket({0x04, 0x0F, 0x04, 0x0B}).GetCommandCompleteEventResult(), 0x0B);
  EXPECT_EQ(HalPacket({0x02, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}).GetCommandCompleteEventResult(),
            0xFF);
  EXPECT_EQ(HalPacket().GetCommandCompleteEventResult(), 0xFF);

  // A short Command Status has a status byte but no opcode.
  const HalPacket short_status({0x04, 0x0F, 0x04, 0x00});
  EXPECT_TRUE(short_status.IsCommandCompleteStatusEvent());
  EXPECT_EQ(short_status.GetCommandOpcodeFromGeneratedEvent(), 0);
  EXPECT_EQ(
      HalPacket({0x04, 0x0F, 0x04, 0x00, 0x01, 0x05, 0x04}).GetCommandOpcodeFromGeneratedEvent(),
      0x0405);
  EXPECT_EQ(
      HalPacket({0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}).GetCommandOpcodeFromGeneratedEvent(),
      0x0C03);
  EXPECT_FALSE(HalPacket({0x04, 0x0E, 0x04, 0x01}).IsCommandCompleteStatusEvent());
}

TEST(HalPacketTest, TypeNormalisation) {
  EXPECT_EQ(HalPacket().GetType(), HciPacketType::kUnknown);
  EXPECT_EQ(HalPacket({0x06, 0x00}).GetType(), HciPacketType::kUnknown);
  EXPECT_EQ(HalPacket({0x70}).GetType(), HciPacketType::kThreadData);
  EXPECT_EQ(HalPacket({0x7E}).GetType(), HciPacketType::kHdlcData);
  EXPECT_EQ(HalPacket({0x05}).GetType(), HciPacketType::kIsoData);
}

TEST(HalPacketTest, TextForm) {
  EXPECT_EQ(HalPacket({0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}).ToString(16),
            "(7)[04 0e 04 01 03 0c 00]");
  EXPECT_EQ(HalPacket({0x01, 0x03, 0xAB}).ToString(2), "(3)[01 03 ... ]");
  EXPECT_EQ(HalPacket().ToString(16), "(0)[]");
}

TEST(HciMonitorTest, CommandCompleteMonitorByDirection) {
  const HciCommandCompleteEventMonitor monitor(0x0C03);
  const HalPacket event({0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
  EXPECT_TRUE(monitor == WithDirection(event, PacketDirection::kControllerToHost));
  EXPECT_TRUE(monitor == event);
  EXPECT_FALSE(monitor == WithDirection(event, PacketDirection::kHostToController));
  EXPECT_FALSE(monitor == HalPacket({0x04, 0x0E, 0x04, 0x01, 0x05, 0x0C, 0x00}));
}

TEST(HciMonitorTest, ConstraintPositionsMustBeInsidePacket) {
  const HalPacket ten({0x04, 0x0E, 1, 2, 3, 4, 5, 6, 7, 8});
  HciMonitor equal(HciMonitorType::kEvent, 0x0E);
  equal.MonitorOffsetAsValue(10, 0);
  EXPECT_FALSE(equal == ten);
  HciMonitor unequal(HciMonitorType::kEvent, 0x0E);
  unequal.MonitorOffsetNotValue(10, 0);
  EXPECT_FALSE(unequal == ten);
  HciMonitor negative(HciMonitorType::kEvent, 0x0E);
  negative.MonitorOffsetNotValue(-1, 0);
  EXPECT_FALSE(negative == ten);
  HciMonitor inside(HciMonitorType::kEvent, 0x0E);
  inside.MonitorOffsetAsValue(9, 8).MonitorOffsetNotValue(2, 9);
  EXPECT_TRUE(inside == ten);
}

TEST(HciMonitorTest, KindsAndUnknownTypes) {
  const HciMonitor thread(HciMonitorType::kThreadData, 0);
  EXPECT_TRUE(thread == HalPacket({0x70, 0x01}));
  EXPECT_FALSE(thread == HalPacket({0x06, 0x01}));
  const HciMonitor command(HciMonitorType::kCommand, 0x0C03, PacketDirection::kHostToController);
  EXPECT_TRUE(command == HalPacket({0x01, 0x03, 0x0C, 0x00}));
  EXPECT_FALSE(command == HalPacket({0x01, 0x03}));
  EXPECT_FALSE(HciMonitor(HciMonitorType::kEvent, 0x06) == HalPacket({0x06, 0x06}));
}

TEST(HciMonitorTest, OrderIgnoresDirection) {
  HciMonitor a(HciMonitorType::kEvent, 0x0E, PacketDirection::kControllerToHost);
  HciMonitor b(HciMonitorType::kEvent, 0x0E, PacketDirection::kHostToController);
  a.MonitorOffsetAsValue(4, 3);
  b.MonitorOffsetAsValue(4, 3);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  std::map<HciMonitor, int> keys;
  keys.emplace(a, 1);
  EXPECT_FALSE(keys.emplace(b, 2).second);

  HciMonitor longer = a;
  longer.MonitorOffsetAsValue(5, 0);
  EXPECT_TRUE(a < longer);
  EXPECT_TRUE(HciMonitor(HciMonitorType::kCommand, 0xFFFF) < HciMonitor(HciMonitorType::kEvent, 0));
}

// A packet is whole when it holds exactly what its header announces: 8-bit
// lengths for commands and SCO, 16 bits for ACL, 14 bits for ISO (the two
// flag bits above are no length).
TEST(HciPacketCheckTest, WholeOnlyWithExactlyTheAnnouncedBytes) {
  std::vector<uint8_t> acl_256 = {0x01, 0x00, 0x00, 0x01};
  acl_256.resize(4 + 256, 0xAA);
  const struct {
    uint8_t type;
    std::vector<uint8_t> packet;
    bool whole;
  } kCases[] = {
      {0x01, {0x03, 0x0C, 0x00}, true},
      {0x01, {0x03, 0x0C}, false},              // cut inside the header
      {0x01, {0x03, 0x0C, 0x01}, false},        // one byte short
      {0x01, {0x03, 0x0C, 0x00, 0x00}, false},  // one byte over
      {0x02, acl_256, true},
      {0x02, {0x01, 0x00, 0x64, 0x00, 0xAA, 0xBB}, false},
      {0x03, {0x01, 0x00, 0x01, 0xAA}, true},
      {0x05, {0x01, 0x00, 0x02, 0xC0, 0xAA, 0xBB}, true},  // flag bits set
      {0x05, {0x01, 0x00, 0x02, 0x40}, false},
      {0x04, {0x0E, 0x01, 0x01}, true},
      {0x70, {0x00, 0x00, 0x00}, false},  // no HCI header to check
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.packet));
    EXPECT_EQ(IsWholeHciPacket(c.type, c.packet), c.whole);
  }
  EXPECT_EQ(RefusedCommandStatus(std::vector<uint8_t>{0x01, 0x10, 0xFF}),
            (std::array<uint8_t, 6>{0x0F, 0x04, 0x12, 0x01, 0x01, 0x10}));
  EXPECT_EQ(RefusedCommandStatus(std::vector<uint8_t>{0x03}),
            (std::array<uint8_t, 6>{0x0F, 0x04, 0x12, 0x01, 0x00, 0x00}));
}

}  // namespace
}  // namespace bluetooth_hal::hci
