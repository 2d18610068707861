// Byte-exact encodings of the firmware clients' HCI commands.

#include "chre/bt/hci_command_encoder.h"

#include <vector>

#include "gtest/gtest.h"

namespace chre {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes out, so the result stays valid when the encoder's next command overwrites its
// buffer.
Bytes Of(H4Packet packet) { return Bytes(packet.data, packet.data + packet.length); }

TEST(HciCommandEncoderTest, EncodesCommandsByteForByte) {
  // One encoder serves all the commands, so a short command after a longer one also shows that no
  // stale bytes remain.
  HciCommandEncoder encoder;
  // H4 type 0x01, opcode 0x1405 low byte first, parameter length 2, then the handle low byte
  // first.
  EXPECT_EQ(Of(encoder.encodeReadRssiCommand(0x0040)), (Bytes{0x01, 0x05, 0x14, 0x02, 0x40, 0x00}));
  EXPECT_EQ(Of(encoder.encodeSetExtendedScanEnableCommand(true)),
            (Bytes{0x01, 0x42, 0x20, 0x06, 0x01, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Of(encoder.encodeApcfEnableCommand(true)), (Bytes{0x01, 0x57, 0xFD, 0x02, 0x00, 0x01}));
  EXPECT_EQ(Of(encoder.encodeApcfEnableVseScanReportCommand(7)),
            (Bytes{0x01, 0x57, 0xFD, 0x03, 0xB0, 0x01, 0x07}));
  EXPECT_EQ(Of(encoder.encodeExitSniffModeCommand(0x0123)),
            (Bytes{0x01, 0x04, 0x08, 0x02, 0x23, 0x01}));
  // Long sniff: 816/400 slots, attempt 4, time-out 1.
  EXPECT_EQ(
      Of(encoder.encodeEnterSniffModeCommand(0x0001, false)),
      (Bytes{0x01, 0x03, 0x08, 0x0A, 0x01, 0x00, 0x30, 0x03, 0x90, 0x01, 0x04, 0x00, 0x01, 0x00}));
  // 0xB0, 0x04 is the latency of 1200 slots; the two time-outs of 2 follow.
  EXPECT_EQ(Of(encoder.encodeSetSsrParamsCommand(0x0002, false)),
            (Bytes{0x01, 0x11, 0x08, 0x08, 0x02, 0x00, 0xB0, 0x04, 0x02, 0x00, 0x02, 0x00}));
  // Six different bytes make the reversal of the address visible in the packet.
  const uint8_t address[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
  EXPECT_EQ(
      Of(encoder.encodeApcfBroadcasterAddressCommand(3, address)),
      (Bytes{0x01, 0x57, 0xFD, 0x0A, 0x02, 0x00, 0x03, 0xA6, 0xA5, 0xA4, 0xA3, 0xA2, 0xA1, 0x02}));
  const Bytes filtering =
      Of(encoder.encodeApcfSetFilteringParametersCommand(false, 2, 0x0041, -70));
  // 21 HCI bytes and the H4 type byte.
  ASSERT_EQ(filtering.size(), 22u);
  // 0x12 is the 18 parameter bytes, then come sub-opcode 1, action 1 (delete, as `add` is false),
  // index 2 and the feature mask.
  EXPECT_EQ((Bytes(filtering.begin(), filtering.begin() + 12)),
            (Bytes{0x01, 0x57, 0xFD, 0x12, 0x01, 0x01, 0x02, 0x41, 0x00, 0, 0, 0}));
  // The threshold follows the three zero bytes of list and filter logic; -70 travels as two's
  // complement, 0xBA.
  EXPECT_EQ(filtering[12], static_cast<uint8_t>(-70));
}

TEST(HciCommandEncoderTest, ScanParametersCarryOnlyTheGivenPhys) {
  HciCommandEncoder encoder;
  const HciCommandEncoder::ScanPhyData coded{1, 0x0060, 0x0030};
  const Bytes onlyCoded = Of(encoder.encodeSetExtendedScanParametersCommand(nullptr, &coded));
  EXPECT_EQ(onlyCoded,
            (Bytes{0x01, 0x41, 0x20, 0x08, 0x01, 0x00, 0x04, 0x01, 0x60, 0x00, 0x30, 0x00}));
  const Bytes both = Of(encoder.encodeSetExtendedScanParametersCommand(&coded, &coded));
  // Three header bytes, three fixed parameters and two 5-byte PHY entries, after the H4 type byte.
  EXPECT_EQ(both.size(), 1u + 16u);
  // Byte 6 is the PHY mask: 0x01 for 1M and 0x04 for coded.
  EXPECT_EQ(both[6], 0x05);
  // The check halts the process, so the call runs in a child process. The pattern is a regular
  // expression, hence the escaped bars.
  EXPECT_DEATH(encoder.encodeSetExtendedScanParametersCommand(nullptr, nullptr),
               "oneMPhy != nullptr \\|\\| codedPhy != nullptr");
}

TEST(HciCommandEncoderTest, AdTypeFilterFitsUpTo29DataBytes) {
  HciCommandEncoder encoder;
  chreBleGenericFilter filter{};
  filter.type = 0x16;
  filter.len = 29;
  for (uint8_t i = 0; i < 29; ++i) {
    filter.data[i] = i;
    filter.dataMask[i] = 0xFF;
  }
  const Bytes full = Of(encoder.encodeApcfAdTypeCommand(1, filter));
  ASSERT_EQ(full.size(), 67u);  // 66 HCI bytes and the type byte
  // Parameter length 0x3F is 63: five fixed bytes and 2 * 29 for data and mask.
  EXPECT_EQ((Bytes(full.begin(), full.begin() + 9)),
            (Bytes{0x01, 0x57, 0xFD, 0x3F, 0x09, 0x00, 0x01, 0x16, 29}));
  EXPECT_EQ(full[9], 0);
  // The data starts at index 9, so the mask starts 29 bytes later.
  EXPECT_EQ(full[9 + 29], 0xFF);

  filter.len = 30;
  EXPECT_TRUE(encoder.encodeApcfAdTypeCommand(1, filter).empty());
  // The refused command must also clear the 29-byte one encoded before it.
  EXPECT_TRUE(encoder.getEncodedPacket().empty());
}

}  // namespace
}  // namespace chre
