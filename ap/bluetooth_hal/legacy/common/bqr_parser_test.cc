// Log lines of the controller's quality reports.
#include "bluetooth_hal/legacy/common/bqr_parser.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "android/log_capture.h"

namespace android::hardware::bluetooth::V1_1::btlinux::bqr {
namespace {

using Bytes = std::vector<uint8_t>;

// A Command Complete of the LE vendor capabilities announcing `version`.
Bytes Capabilities(uint16_t version) {
  // Sixteen bytes is the shortest event from which the parser takes a version; it sits in the last
  // two, low byte first.
  Bytes e(16, 0);
  e[0] = 0x0E;
  e[1] = 14;
  e[14] = version & 0xFF;
  e[15] = version >> 8;
  return e;
}

Bytes LinkQuality(size_t size) {
  Bytes e(size, 0);
  e[0] = 0xFF;
  // The parser goes by the vector's size and does not read this byte.
  e[1] = static_cast<uint8_t>(size - 2);
  e[2] = 0x58;
  e[3] = 3;     // A2DP Choppy
  e[4] = 0x19;  // 2DH5
  e[5] = 0x41;  // handle 0x0041
  e[7] = 1;     // peripheral
  e[8] = 0x04;
  e[9] = 0xC4;  // RSSI -60
  e[10] = 20;
  e[19] = 0x10;  // ReTx 16
  return e;
}

class BqrParserTest : public ::testing::Test {
 protected:
  // The version is process-wide, so a test that raises it would otherwise change the layout seen
  // by the next one.
  void TearDown() override { updateControllerCapability(Capabilities(0)); }
  std::vector<std::string> Lines() { return log_.Texts("veder.bqr"); }
  vek::android_log::ScopedCapture log_;
};

TEST_F(BqrParserTest, OlderLayoutAtVersionZero) {
  Bytes e = LinkQuality(kOlderLayoutSize);
  // The older vendor block starts at 187, so this byte is RSSI_C0 (-60) and byte 193, six further
  // on, is BFTx.
  e[187] = 0xC4;
  e[193] = 0x0A;
  ParseLinkQualityRelatedEvt(e);
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_EQ(Lines()[0],
            "ParseLinkQualityRelatedEvt: Generic Parameters: A2DP Choppy, 2DH5, Handle: 0x0041, "
            "Peripheral , PwLv: 4, RSSI: -60, SNR: 20, UnusedCh: 0, UnidealCh: 0, ReTx: 16, NoRX: "
            "0, NAK: 0, FlowOff: 0, OverFlow: 0, UndFlow: 0");
  EXPECT_EQ(Lines()[1],
            "ParseLinkQualityRelatedEvt: Vendor Parameters: A2DP Choppy, Handle: 0x0041, RSSI_C0: "
            "-60, RSSI_C1: 0, TxPw_C0: 0, ReTxPw_C0: 0, TxPw_C1: 0, ReTxPw_C1: 0, BFTx: 0x0a, "
            "BFReTx: 0x00, DivTx: 0x00, DivReTx: 0x00");
  log_.Clear();
  // One byte below the minimum must suppress both lines, not only the vendor one.
  ParseLinkQualityRelatedEvt(LinkQuality(kOlderLayoutSize - 1));
  EXPECT_TRUE(Lines().empty());
}

TEST_F(BqrParserTest, TheVersionChoosesTheNewerLayout) {
  updateControllerCapability(Capabilities(0x0101));
  EXPECT_EQ(ControllerBqrVersion(), 0x0101);
  EXPECT_TRUE(log_.Contains("vendor capability supported version: 257"));
  updateControllerCapability(Bytes(15, 0));  // too short: kept
  EXPECT_EQ(ControllerBqrVersion(), 0x0101);
  log_.Clear();
  // With the newer version in force, 247 bytes are too few and nothing is logged.
  ParseLinkQualityRelatedEvt(LinkQuality(247));
  EXPECT_TRUE(Lines().empty());
  Bytes e = LinkQuality(kNewerLayoutSize);
  // The newer vendor block starts at 151, so RSSI_C0 moves here. Byte 229 is outside that block
  // and holds the overall quality.
  e[151] = 0xC4;
  e[229] = 90;
  ParseLinkQualityRelatedEvt(e);
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_NE(Lines()[0].find(", UndFlow: 0, TxTotal: 0, TxUnAcked: 0"), std::string::npos);
  EXPECT_NE(Lines()[1].find("RSSI_C0: -60"), std::string::npos);
  EXPECT_NE(Lines()[1].find(", Overall_link_quality: 90, Tx_link_quality: 0"), std::string::npos);
}

// n is passed separately from the packets, so a test can announce more packets than it supplies.
Bytes A2dp(uint8_t n, const std::vector<std::array<uint16_t, 4>>& packets) {
  // Byte 4 is 0, which selects the latency parser; the handle is 0x0005 and the four 0xFF bytes
  // are the base timestamp, logged as -1.
  Bytes e = {0xFF, 0, 0x58, 0x20, 0x00, 0x05, 0x00, n, 0xFF, 0xFF, 0xFF, 0xFF};
  for (const auto& p : packets) {
    for (uint16_t v : p) {
      e.push_back(v & 0xFF);
      e.push_back(v >> 8);
    }
  }
  // Filled in last, once the packets have been appended.
  e[1] = static_cast<uint8_t>(e.size() - 2);
  return e;
}

TEST_F(BqrParserTest, A2dpLatency) {
  // Raw values are in units of 0.625 ms: 16, 8 and 4 give 10, 5 and 2.5 ms. The second packet's 32
  // gives 20 ms, so the first average is 15 ms. The four lines are the header, two packets and the
  // averages.
  ParseVendorSpecificTraceEvt(A2dp(2, {{0, 16, 8, 4}, {1, 32, 8, 4}}));
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "ParseA2DPLatencyMeasurement: Vendor Specific Trace Event: A2DP Latency Measurement, "
            "Handle: 0x0005, Num_Packets_Logged: 2, Base_Timestamp: -1");
  EXPECT_EQ(lines[1],
            "ParseA2DPLatencyMeasurement: Packet[1/2], Packet_Entry_Time_Offset: "
            "0.000,First_Packet_Transmit_Delay: 10.000, First_Packet_Ack_Delay: "
            "5.000,Final_Packet_Transmit_Delay: 2.500");
  EXPECT_NE(lines[2].find("First_Packet_Transmit_Delay: 20.000"), std::string::npos);
  EXPECT_EQ(lines[3],
            "ParseA2DPLatencyMeasurement: Average, Packet_num: 2, First_Packet_Transmit_Delay_avg: "
            "15.000, First_Packet_Ack_Delay_avg: 5.000, Final_Packet_Transmit_Delay_avg: 2.500");
}

TEST_F(BqrParserTest, ShortAndUnknownTraceEvents) {
  struct Case {
    Bytes event;
    const char* line;
  };
  // Each event stops at a later check: four bytes hold no report id, id 1 is unknown, and seven
  // bytes with id 0 reach the latency parser but fall short of its 12-byte header.
  const Case cases[] = {
      {{0xFF, 0x02, 0x58, 0x20}, "Invalid length of BQR vendor specific event!"},
      {{0xFF, 0x03, 0x58, 0x20, 0x01}, "ParseVendorSpecificTraceEvt: Invalid vendor report id"},
      {{0xFF, 0x05, 0x58, 0x20, 0x00, 0x05, 0x00}, "Invalid length of A2DP latency event: 7"},
      // Three packets announced, one present: only it is read.
      {A2dp(3, {{0, 16, 16, 16}}), "only 1 of 3 packets present"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that a line from an earlier event cannot satisfy the check.
    log_.Clear();
    ParseVendorSpecificTraceEvt(c.event);
    EXPECT_TRUE(log_.Contains(c.line)) << c.line;
  }
  // Uses the log left by the last case, so that case must stay last. Its one packet has a raw
  // delay of 16: dividing by the 1 present gives 10 ms, whereas dividing by the 3 announced would
  // give 3.333.
  EXPECT_TRUE(log_.Contains("Average, Packet_num: 1, First_Packet_Transmit_Delay_avg: 10.000"));
}

// Covers the edges of the packet table: 28 is its last index, 29 is just past it and 0 is the null
// slot. 0x51 is handled outside the table.
TEST(BqrNamesTest, Texts) {
  EXPECT_EQ(QualityReportIdToString(7), "LE Audio Choppy");
  EXPECT_EQ(QualityReportIdToString(5), "Invalid    ");
  EXPECT_EQ(PacketTypeToString(0x51), "ISO");
  EXPECT_EQ(PacketTypeToString(28), "3DH5");
  EXPECT_EQ(PacketTypeToString(29), "UnKnown ");
  EXPECT_EQ(PacketTypeToString(0), "UnKnown ");
}

}  // namespace
}  // namespace android::hardware::bluetooth::V1_1::btlinux::bqr
