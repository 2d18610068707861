// The watch's quality-report handler, fed as the router feeds it: the
// vendor-capabilities answer sets the version, then the reports arrive.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/watch/bqr/zandrel_bqr_handler.h"

namespace bluetooth_hal::zandrel::bqr {
namespace {

using hci::HalPacket;

constexpr char kTag[] = "bluetooth_hal.zandrel.bqr";

HalPacket Report(uint8_t report_id, size_t size, std::vector<std::pair<size_t, uint8_t>> set = {}) {
  HalPacket packet(std::vector<uint8_t>(size, 0));
  const uint8_t head[] = {0x04, 0xFF, static_cast<uint8_t>(size - 3), 0x58, report_id};
  for (size_t i = 0; i < sizeof(head) && i < size; ++i) packet[i] = head[i];
  for (const auto& [position, value] : set) packet[position] = value;
  return packet;
}

// The vendor-capabilities answer with the report-version key at 14-15.
HalPacket VendorCapability(uint16_t key) {
  return HalPacket{0x04,
                   0x0E,
                   0x0E,
                   0x01,
                   0x53,
                   0xFD,
                   0x00,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   static_cast<uint8_t>(key & 0xFF),
                   static_cast<uint8_t>(key >> 8)};
}

class Handler : public ZandrelBqrHandler {
 public:
  void Feed(const HalPacket& packet) {
    OnMonitorPacketCallback(hci::MonitorMode::kMonitor, packet);
  }
};

// The lines the handler logs for `report` with the version of `key` (0:
// none learned).
std::vector<std::string> LinesFor(uint16_t key, const HalPacket& report) {
  Handler handler;
  if (key != 0) handler.Feed(VendorCapability(key));
  vek::android_log::ScopedCapture capture;
  handler.Feed(report);
  return capture.Texts(kTag);
}

TEST(ZandrelBqrTest, WatchLayoutOf181Bytes) {
  HalPacket packet = Report(0x01, 181, {{6, 0x34}, {7, 0x12}});
  for (size_t k = 0; k < 23; ++k) packet[89 + 4 * k] = static_cast<uint8_t>(k + 1);
  packet[89 + 4 * 22 + 1] = 0x01;  // the last value: 0x0117 = 279
  const std::vector<std::string> lines = LinesFor(0x0501, packet);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ZandrelWatchBqrLinkQualityEventV7: Generic Parameters: " +
                          bluetooth_hal::bqr::BqrLinkQualityEventV7(packet).ToBqrString());
  const std::string& vendor = lines[1];
  EXPECT_EQ(vendor.rfind("ZandrelWatchBqrLinkQualityEventV7: Vendor Parameters: Monitoring, "
                         "Handle: 0x1234, ReTx_IPA: 1, ReTx_EPA: 2, Tx_Power_Time_Period: 3",
                         0),
            0u)
      << vendor;
  EXPECT_NE(vendor.find(", SNR_Between_10_And_5: 22, SNR_Lower_Than_5: 279"), std::string::npos);
  size_t labels = 0;
  for (size_t at = vendor.find(": ", vendor.find("Handle")); at != std::string::npos;
       at = vendor.find(": ", at + 1)) {
    ++labels;
  }
  EXPECT_EQ(labels, 24u);  // the handle and 23 values
}

TEST(ZandrelBqrTest, GeneralLayoutByLength) {
  // 200 bytes: the general class, too short for it.
  EXPECT_EQ(
      LinesFor(0x0501, Report(0x01, 200)),
      (std::vector<std::string>{"ZandrelBqrLinkQualityEventV7: Generic Parameters: (Invalid)",
                                "ZandrelBqrLinkQualityEventV7: Vendor Parameters: (Invalid)"}));

  const HalPacket packet = Report(0x02, 249,
                                  {{149, 0xC4},
                                   {150, 0x05},
                                   {155, 0x0A},
                                   {159, 0x10},
                                   {160, 0x27},
                                   {227, 90},
                                   {182, 7},
                                   {248, 0xFF}});
  const std::vector<std::string> lines = LinesFor(0x0501, packet);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ZandrelBqrLinkQualityEventV7: Generic Parameters: " +
                          bluetooth_hal::bqr::BqrLinkQualityEventV7(packet).ToBqrString());
  const std::string name =
      bluetooth_hal::bqr::BqrReportIdToString(bluetooth_hal::bqr::BqrReportId::kApproachLsto);
  EXPECT_EQ(lines[1],
            "ZandrelBqrLinkQualityEventV7: Vendor Parameters: " + name +
                ", Handle: 0x0000, "
                "RSSI_C0: -60, RSSI_C1: 5, TxPw_C0: 0, ReTxPw_C0: 0, TxPw_C1: 0, ReTxPw_C1: 0, "
                "BFTx: 0x0a, BFReTx: 0x00, DivTx: 0x00, DivReTx: 0x00, Overall_link_quality: 90, "
                "Tx_link_quality: 0, Rx_link_quality: 0, TotalTx_pkts: 10000, TotalTx_pkts_c0: 0, "
                "TotalTx_pkts_c1: 0, TotalTx_pkts_epa: 0, TotalTx_pkts_beamforming: 0, "
                "agc_gain_c0: 0, agc_gain_c1: 0, digi_agc_gain_c0: 0, digi_agc_gain_c1: 7");
}

TEST(ZandrelBqrTest, OtherVersionsAndNone) {
  // Version 6: the core's class under the watch's tag.
  EXPECT_EQ(LinesFor(0x0401, Report(0x04, 89)).size(), 1u);
  EXPECT_EQ(LinesFor(0x0401, Report(0x04, 89))[0].rfind("BqrLinkQualityEventV6: SCO Choppy", 0),
            0u);
  // No version learned yet: nothing.
  EXPECT_TRUE(LinesFor(0, Report(0x01, 181)).empty());
  EXPECT_TRUE(LinesFor(0, Report(0x01, 249)).empty());
}

TEST(ZandrelBqrTest, PerPacketLoggingTables) {
  struct Case {
    const char* name;
    HalPacket packet;
    std::string line;
  };
  // Version 1, two entries: RSSI -60/-50; ReTx 1, channel 39; EpaSt 2,
  // BfSt 5, Mode 3; DivSt 1, TxPwr 20; AfhGood 1, RxMrc 2, PktDly 1.
  const std::vector<uint8_t> v1_entry{0xC4, 0xCE, 0x4F, 0x76, 0x51, 0x94, 0x00};
  HalPacket v1 = Report(0x20, 23, {{5, 4}, {6, 0x2A}, {8, 1}});
  HalPacket v3 = Report(0x20, 16, {{5, 5}, {6, 0x01}, {7, 0x01}, {8, 3}});
  for (size_t k = 0; k < 2; ++k) {
    for (size_t i = 0; i < 7; ++i) v1[9 + 7 * k + i] = v1_entry[i];
  }
  // Version 3: AntSel 1, Mode 5, PktDly 1, AfhCh 0, LQGood 1, LQPoor 1,
  // RxStat 17, TxP 33, AntDivState 2, offset 200.
  const std::vector<uint8_t> v3_entry{0xFF, 0x01, 0x02, 0xDB, 0x11, 0xA1, 0xC8};
  for (size_t i = 0; i < 7; ++i) v3[9 + i] = v3_entry[i];
  const std::string v1_row =
      "-60     -50     1     39    2     5     3     1     20    1       2     1";
  const Case cases[] = {
      {"version 1, two entries", v1,
       "PPL Event: conn_handle: 42, version: 1, packet size: 23\n"
       "C0_RSSI C1_RSSI ReTx  ChNum EpaSt BfSt  Mode  DivSt TxPwr AfhGood RxMrc PktDly\n" +
           v1_row + "\n" + v1_row},
      {"version 1, 24 bytes", Report(0x20, 24, {{5, 4}, {8, 1}}),
       "ZandrelBqrPerPacketLoggingEvent(Invalid)"},
      {"version 2", Report(0x20, 16, {{5, 4}, {8, 2}}), "ZandrelBqrPerPacketLoggingEvent(Invalid)"},
      {"version 3, one entry", v3,
       "PPL Event: conn_handle: 257, version: 3, packet size: 16\n"
       "C0_RSSI C1_RSSI ReTx  ChNum AntSel  Mode  PktDly  AfhCh LQGood  LQPoor  RxStat  TxP_dBm "
       "AntDivState  Piconet_offset\n"
       "-1      1       0     1     1       5     1       0     1       1       17      33      2"
       "            200"},
      {"vendor id 2", Report(0x20, 12, {{5, 2}, {6, 9}, {8, 1}}),
       "PPL Event: conn_handle: 0, version: 0, packet size: 12\n"
       "Unknown or unhandled version for detailed logging."},
      {"8 bytes", Report(0x20, 8, {{5, 4}}), "ZandrelBqrPerPacketLoggingEvent(Invalid)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinesFor(0x0501, c.packet), std::vector<std::string>{c.line});
  }
  // Other unclassified reports log nothing.
  EXPECT_TRUE(LinesFor(0x0501, Report(0x21, 20)).empty());
}

TEST(ZandrelBqrTest, EnableInstallsTheWatchHandler) {
  ZandrelBqrHandler::Enable();
  bluetooth_hal::bqr::BqrHandler::Start();
  EXPECT_NE(dynamic_cast<ZandrelBqrHandler*>(bluetooth_hal::bqr::BqrHandler::Get()), nullptr);
}

}  // namespace
}  // namespace bluetooth_hal::zandrel::bqr
