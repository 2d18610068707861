/*
 * Checks the CCC command builders byte by byte and the event parsers field by field, with packets
 * spelled as hex text. Command tests render a built packet with Hex and compare whole strings;
 * event tests go the other way, from text through FromHex into a parser or IsCccCommandSuccess.
 * Peer and Config supply common inputs. The tests share no mutable state, so their order does not
 * matter.
 */
#include "bluetooth_hal/extensions/ccc/ccc_hci_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bluetooth_hal::extensions::ccc {
namespace {

// Held in display order, so packets must show it reversed, as 66 55 44 33 22 11. Six different
// bytes make a missed or partial reversal visible.
BluetoothAddress Peer() {
  BluetoothAddress address;
  const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  std::copy(std::begin(bytes), std::end(bytes), address.begin());
  return address;
}

std::string Hex(const HalPacket& packet) {
  std::string text;
  char byte[4];
  for (const uint8_t value : packet) {
    std::snprintf(byte, sizeof(byte), "%s%02X", text.empty() ? "" : " ", value);
    text += byte;
  }
  return text;
}

// Reads two digits every three characters, so bytes must be parted by exactly one character: "04
// FF" has size 5 and is read at 0 and 3. Writing the bound as i + 1 < size keeps empty text from
// underflowing and yields an empty packet.
HalPacket FromHex(const std::string& text) {
  HalPacket packet;
  for (size_t i = 0; i + 1 < text.size(); i += 3) {
    packet.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return packet;
}

CccConfidenceReportConfig Config(uint16_t poll_rate, std::array<uint8_t, 8> bytes) {
  CccConfidenceReportConfig config;
  config.poll_rate = poll_rate;
  config.bytes = bytes;
  return config;
}

struct CommandCase {
  const char* name;
  HalPacket packet;
  const char* expected;
};

TEST(CccHciFormatsTest, CommandsOfBothGenerations) {
  using Id = CccLmpEventId;
  const CccConfidenceReportConfig start_config =
      Config(100, {0xF4, 0x02, 0x02, 0x06, 0x06, 0x08, 0x03, 0x01});
  // The length byte counts the parameters after it. Adding two events gives 0x0B: operation, six
  // address bytes, type, direction and two codes. An unknown id keeps that length as a 00 in the
  // common generation, while legacy drops it and gives 0x0A. In the presence start, -60 becomes C4
  // (256 - 60 = 196) and 1000, 0x03E8, becomes E8 03. The long confidence stop still carries 03 03
  // 06; the short stop is zero after the handle although it is given start_config.
  const CommandCase cases[] = {
      {"add 0,1 common",
       BluetoothCccTimesyncCommand::CreateAddCommand(Peer(), 1, CccDirection::kTx,
                                                     {Id::kConnectInd, Id::kLlPhyUpdateInd}),
       "01 63 FD 0B 01 66 55 44 33 22 11 01 00 FF 18"},
      {"add unknown id common writes 0",
       BluetoothCccTimesyncCommand::CreateAddCommand(Peer(), 0, CccDirection::kTx,
                                                     {Id::kLlPhyUpdateInd, Id::kUndefined}),
       "01 63 FD 0B 01 66 55 44 33 22 11 00 00 18 00"},
      {"add unknown id legacy left out",
       BluetoothCccTimesyncCommand::CreateAddCommand(
           Peer(), 1, CccDirection::kTx, {Id::kUndefined, Id::kConnectInd}, Generation::kLegacy),
       "63 FD 0A 01 66 55 44 33 22 11 01 00 FF"},
      {"remove common", BluetoothCccTimesyncCommand::CreateRemoveCommand(Peer(), 1),
       "01 63 FD 08 02 66 55 44 33 22 11 01"},
      {"remove legacy",
       BluetoothCccTimesyncCommand::CreateRemoveCommand(Peer(), 0, Generation::kLegacy),
       "63 FD 08 02 66 55 44 33 22 11 00"},
      {"presence start",
       CccCommandGenerator::GeneratePresenceReportCommand(Peer(), 0, CccOperation::kStart, -60,
                                                          1000, 1000, 5, true),
       "01 00 FF 11 03 66 55 44 33 22 11 00 01 C4 E8 03 E8 03 05 00 01"},
      {"presence stop all legacy",
       CccCommandGenerator::GeneratePresenceReportCommand(Peer(), 1, CccOperation::kStopAll, 0, 0,
                                                          0, 0, false, Generation::kLegacy),
       "00 FF 11 03 66 55 44 33 22 11 01 02 00 00 00 00 00 00 00 00"},
      {"confidence stop",
       CccCommandGenerator::GenerateConfidenceReportCommand(CccOperation::kStop, 0x0040, {}),
       "01 00 FF 11 04 40 00 00 00 00 03 03 06 00 00 00 00 00 00 00 00"},
      {"confidence start",
       CccCommandGenerator::GenerateConfidenceReportCommand(CccOperation::kStart, 0x0040,
                                                            start_config),
       "01 00 FF 11 04 40 00 01 64 00 03 03 06 F4 02 02 06 06 08 03 01"},
      {"confidence poll rate 200 stays 16-bit",
       CccCommandGenerator::GenerateConfidenceReportCommand(CccOperation::kStart, 0x0102,
                                                            Config(200, {1, 2, 3, 4, 5, 6, 7, 0})),
       "01 00 FF 11 04 02 01 01 C8 00 03 03 06 01 02 03 04 05 06 07 00"},
      {"confidence start legacy long",
       CccCommandGenerator::GenerateConfidenceReportCommand(CccOperation::kStart, 0x0040,
                                                            start_config, Generation::kLegacy),
       "00 FF 11 04 40 00 01 64 00 03 03 06 F4 02 02 06 06 08 03 01"},
      {"confidence start legacy short",
       CccCommandGenerator::GenerateShortConfidenceReportCommand(CccOperation::kStart, 0x0040,
                                                                 start_config),
       "00 FF 10 04 40 00 01 64 03 03 06 F4 02 02 06 06 08 03 01"},
      {"confidence stop legacy short",
       CccCommandGenerator::GenerateShortConfidenceReportCommand(CccOperation::kStop, 0x0040,
                                                                 start_config),
       "00 FF 10 04 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
  };
  // EXPECT lets the later cases run after a mismatch, and the name tells which one failed.
  for (const CommandCase& c : cases) EXPECT_EQ(Hex(c.packet), c.expected) << c.name;
}

TEST(CccHciFormatsTest, TimesyncEventFields) {
  // Peer 11:22:33:44:55:66, type 1, RX, timestamp 0x0102030405060708,
  // PHY update, toggle 7, offset 0x0028, counter 0x1234.
  const std::string hci =
      "FF 17 D0 66 55 44 33 22 11 01 01 08 07 06 05 04 03 02 01 18 07 28 00 34 12";
  // One body serves both generations; the H4 byte is the only difference, making 26 bytes or 25.
  for (const Generation generation : {Generation::kCommon, Generation::kLegacy}) {
    // The trailing space in the prefix keeps the three-character step of FromHex.
    const HalPacket packet = FromHex((generation == Generation::kCommon ? "04 " : "") + hci);
    const BluetoothCccTimesyncEvent event(packet, generation);
    ASSERT_TRUE(event.IsValid());
    EXPECT_EQ(event.GetAddress(), Peer());
    EXPECT_EQ(event.GetAddressType(), 1);
    EXPECT_EQ(event.GetDirection(), CccDirection::kRx);
    EXPECT_EQ(event.GetTimestamp(), 0x0102030405060708u);
    EXPECT_EQ(event.GetEventId(), CccLmpEventId::kLlPhyUpdateInd);
    EXPECT_EQ(event.GetToggleCount(), 7);
    EXPECT_EQ(event.GetTimesyncOffset(), 0x28);
    EXPECT_EQ(event.GetEventCount(), 0x1234);
  }
  // An unknown direction and code read as undefined; the length byte is
  // ignored.
  const BluetoothCccTimesyncEvent odd(
      FromHex("04 FF 00 D0 66 55 44 33 22 11 01 05 08 07 06 05 04 03 02 01 FF 07 28 00 34 12"));
  ASSERT_TRUE(odd.IsValid());
  // 05 is neither kTx nor kRx, yet the event stays valid.
  EXPECT_EQ(odd.GetDirection(), CccDirection::kUndefined);
  // FF is kLmpCodeConnectInd, so this code gives a known identifier.
  EXPECT_EQ(odd.GetEventId(), CccLmpEventId::kConnectInd);
}

TEST(CccHciFormatsTest, EventsOfWrongShapeAreInvalid) {
  const std::string timesync =
      "04 FF 17 D0 66 55 44 33 22 11 01 01 08 07 06 05 04 03 02 01 18 07 28 00 34 12";
  // Each entry but the last changes the valid packet in one respect: a byte short, a byte long, H4
  // type 01, event code FE, sub-event D1. The last is empty, which requires the size to be checked
  // before any byte is read.
  const char* const invalid_timesync[] = {
      "04 FF 17 D0 66 55 44 33 22 11 01 01 08 07 06 05 04 03 02 01 18 07 28 00 34",
      "04 FF 17 D0 66 55 44 33 22 11 01 01 08 07 06 05 04 03 02 01 18 07 28 00 34 12 00",
      "01 FF 17 D0 66 55 44 33 22 11 01 01 08 07 06 05 04 03 02 01 18 07 28 00 34 12",
      "04 FE 17 D0 66 55 44 33 22 11 01 01 08 07 06 05 04 03 02 01 18 07 28 00 34 12",
      "04 FF 17 D1 66 55 44 33 22 11 01 01 08 07 06 05 04 03 02 01 18 07 28 00 34 12",
      "",
  };
  EXPECT_TRUE(BluetoothCccTimesyncEvent(FromHex(timesync)).IsValid());
  // Read as legacy, the same bytes are one too many and begin with 04 instead of the event code
  // FF.
  EXPECT_FALSE(BluetoothCccTimesyncEvent(FromHex(timesync), Generation::kLegacy).IsValid());
  for (const char* text : invalid_timesync) {
    const BluetoothCccTimesyncEvent event(FromHex(text));
    EXPECT_FALSE(event.IsValid()) << text;
    EXPECT_EQ(event.GetEventId(), CccLmpEventId::kUndefined) << text;
    // A direction of zero would read as kTx, so an invalid event has to answer kUndefined instead
    // of a zeroed field.
    EXPECT_EQ(event.GetDirection(), CccDirection::kUndefined) << text;
  }
  // In order: a byte short, the confidence sub-event D2 at the right size, a byte long, empty.
  const char* const invalid_presence[] = {"04 FF 09 D1 66 55 44 33 22 11 00",
                                          "04 FF 09 D2 66 55 44 33 22 11 00 02",
                                          "04 FF 09 D1 66 55 44 33 22 11 00 02 00", ""};
  for (const char* text : invalid_presence) {
    EXPECT_FALSE(PresenceReportEvent(FromHex(text)).IsValid()) << text;
  }
  const char* const invalid_confidence[] = {"04 FF 04 D2 40 00", "04 FF 04 D1 40 00 03",
                                            "04 FF 04 D2 40 00 03 00", "04"};
  for (const char* text : invalid_confidence) {
    EXPECT_FALSE(ConfidenceReportEvent(FromHex(text)).IsValid()) << text;
  }
}

TEST(CccHciFormatsTest, RangingReportEvents) {
  const PresenceReportEvent presence(FromHex("04 FF 09 D1 66 55 44 33 22 11 00 02"));
  ASSERT_TRUE(presence.IsValid());
  EXPECT_EQ(presence.GetAddress(), Peer());
  EXPECT_EQ(presence.GetAddressType(), 0);
  EXPECT_EQ(presence.GetPresenceReport(), CccPresenceReport::kPresence);
  const PresenceReportEvent legacy(FromHex("FF 09 D1 66 55 44 33 22 11 01 07"),
                                   Generation::kLegacy);
  ASSERT_TRUE(legacy.IsValid());
  // 7 has no enumerator; the enum's fixed uint8_t base lets it pass through unchanged.
  EXPECT_EQ(static_cast<uint8_t>(legacy.GetPresenceReport()), 7);

  const ConfidenceReportEvent confidence(FromHex("04 FF 04 D2 40 01 03"));
  ASSERT_TRUE(confidence.IsValid());
  // Both handle bytes are non-zero, so a swapped order would show: 40 01 is 0x0140, not 0x4001.
  EXPECT_EQ(confidence.GetConnectionHandle(), 0x0140);
  EXPECT_EQ(confidence.GetConfidenceLevel(), CccConfidenceLevel::kHigh);
  EXPECT_TRUE(ConfidenceReportEvent(FromHex("FF 04 D2 40 00 01"), Generation::kLegacy).IsValid());
}

TEST(CccHciFormatsTest, CommandAnswers) {
  // The status sits in different places: last in a Command Complete (0E), but straight after the
  // length in a Command Status (0F). So 04 0F 04 01 01 00 FF fails on the 01 behind its length.
  // The six-byte 0E entry ends before its status and counts as failure. Legacy refuses 0F even
  // with status 0.
  struct Case {
    const char* event;
    Generation generation;
    bool success;
  } const cases[] = {
      {"04 0E 04 01 63 FD 00", Generation::kCommon, true},
      {"04 0E 04 01 63 FD 0C", Generation::kCommon, false},
      {"04 0E 03 01 63 FD", Generation::kCommon, false},
      {"04 0F 04 00 01 00 FF", Generation::kCommon, true},
      {"04 0F 04 01 01 00 FF", Generation::kCommon, false},
      {"04 0F 01", Generation::kCommon, false},
      {"0E 04 01 00 FF 00", Generation::kLegacy, true},
      {"0E 04 01 00 FF 12", Generation::kLegacy, false},
      {"0F 04 00 01 00 FF", Generation::kLegacy, false},
      {"04 FF 01", Generation::kCommon, false},
      {"", Generation::kCommon, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCccCommandSuccess(FromHex(c.event), c.generation), c.success) << c.event;
  }
}

}  // namespace
}  // namespace bluetooth_hal::extensions::ccc
