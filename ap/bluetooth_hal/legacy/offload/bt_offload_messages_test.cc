// The offload messages as they travel: whole commands byte for byte, and
// controller packets read from received bytes.
#include "bluetooth_hal/legacy/offload/bt_offload_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace android::hardware::bluetooth::hci {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(OffloadMessagesTest, CommandsByteForByte) {
  struct Case {
    const char* name;
    OffloadCommand command;
    Bytes expected;
  };
  const Case cases[] = {
      {"BaudrateChange 3M",
       OffloadCommand::BaudrateChange(0x01020304, 3000000),
       {0x02, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0xC0, 0xC6, 0x2D, 0x00, 0x01, 0, 0, 0}},
      {"BaudrateChange 115200",
       OffloadCommand::BaudrateChange(7, 115200),
       {0x02, 0, 0, 0, 7, 0, 0, 0, 0x00, 0xC2, 0x01, 0x00, 0x01, 0, 0, 0}},
      {"PrepareTransport",
       OffloadCommand::PrepareTransport(1, true),
       {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
      {"PowerControl off, MCU pin",
       OffloadCommand::PowerControl(3, false, true),
       {1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"LpmEnable",
       OffloadCommand::LpmEnable(5, true),
       {3, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 24, 0, 0, 0}},
      {"SniffEnable off",
       OffloadCommand::SniffEnable(6, false),
       {9, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0}},
      {"TriggerDebugDump",
       OffloadCommand::TriggerDebugDump(0xFFFFFFFF),
       {10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"SnoopLogEnable",
       OffloadCommand::SnoopLogEnable(2, true),
       {11, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Of(c.command.bytes()), c.expected) << c.name;
    // Every command is as long as its kind's least size.
    EXPECT_EQ(c.command.bytes().size(),
              vek::shared::bt_offload::DataLinkCmdMinSize(static_cast<uint32_t>(c.command.cmd())))
        << c.name;
  }
}

TEST(OffloadMessagesTest, SendHciHeadCountsTheTypeByte) {
  // HCI Reset: the head, the type byte, then the command.
  Bytes reset = Of(SendHciHead(9, true, 3));
  for (uint8_t byte : {0x01, 0x03, 0x0C, 0x00}) reset.push_back(byte);
  EXPECT_EQ(reset, (Bytes{0x04, 0, 0,    0, 9, 0, 0,    0,    0x01, 0,
                          0,    0, 0x04, 0, 0, 0, 0x01, 0x03, 0x0C, 0x00}));
  // A packet of its type only: payload_length 1, 17 bytes in all.
  const auto type_only = SendHciHead(10, false, 0);
  EXPECT_EQ(Of(type_only), (Bytes{0x04, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(type_only.size() + 1, 17u);
}

TEST(OffloadMessagesTest, NamesOfKinds) {
  EXPECT_STREQ(DataLinkCmdToString(0), "PrepareTransport");
  EXPECT_STREQ(DataLinkCmdToString(4), "SendHci");
  EXPECT_STREQ(DataLinkCmdToString(11), "SnoopLogEnable");
  EXPECT_STREQ(DataLinkCmdToString(12), "UNKNOWN!");
  EXPECT_STREQ(DataLinkCmdToString(0xFFFFFFFF), "UNKNOWN!");
  for (uint32_t cmd = 0; cmd < 13; ++cmd) {
    EXPECT_EQ(IsControllerPacketKind(cmd), cmd >= 5 && cmd <= 8) << cmd;
  }
}

TEST(OffloadMessagesTest, ControllerPacketsRead) {
  struct Case {
    const char* name;
    Bytes packet;
    bool ok;
    uint32_t cmd;
    uint32_t packet_id;
    Bytes payload;
  };
  const Case cases[] = {
      {"event",
       {7, 0, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00},
       true,
       7,
       2,
       {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}},
      {"empty payload", {5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, true, 5, 1, {}},
      {"shorter payload than the packet",
       {8, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0xAA, 0xBB},
       true,
       8,
       3,
       {0xAA}},
      {"kind is not checked", {12, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}, true, 12, 4, {}},
      {"payload beyond the packet",
       {7, 0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0, 0x0E, 0x04},
       false,
       0,
       0,
       {}},
      {"huge payload_length",
       {7, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0E},
       false,
       0,
       0,
       {}},
      {"short head", {7, 0, 0, 0, 5, 0, 0, 0, 3, 0, 0}, false, 0, 0, {}},
      {"nothing", {}, false, 0, 0, {}},
  };
  for (const Case& c : cases) {
    const auto read = ReadControllerPacket(c.packet);
    ASSERT_EQ(read.ok(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(read.status(), pw::Status::DataLoss()) << c.name;
      continue;
    }
    EXPECT_EQ(read->cmd, c.cmd) << c.name;
    EXPECT_EQ(read->packet_id, c.packet_id) << c.name;
    EXPECT_EQ(Of(read->payload), c.payload) << c.name;
  }
}

}  // namespace
}  // namespace android::hardware::bluetooth::hci
