/*
 * Checks the report parsers against hand-built packets, then drives a handler with such packets
 * and looks at its version, its dispatch and its log lines. Report and VendorCapability build the
 * input, and CountingHandler counts which handler operation a packet reaches while keeping the
 * normal behaviour. Most handler tests need a capabilities answer first, since reports fed before
 * it are ignored. The last test uses the process-wide handler and factory registry instead of a
 * local object, and that state outlives the test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/bqr/bqr_event.h"
#include "bluetooth_hal/bqr/bqr_handler.h"
#include "bluetooth_hal/hci/hci_monitor.h"

namespace bluetooth_hal::bqr {
namespace {

using hci::HalPacket;
using hci::MonitorMode;

// Must equal the tag used by the handler, because captured log lines are looked up by it.
constexpr char kTag[] = "bluetooth_hal.bqr";

// A quality report of `size` bytes (type byte included) whose body bytes
// are zero; `set` places bytes at their positions afterwards.
HalPacket Report(uint8_t report_id, size_t size, std::vector<std::pair<size_t, uint8_t>> set = {}) {
  HalPacket packet(std::vector<uint8_t>(size, 0));
  // The length byte counts what follows the three header bytes: a 52-byte report carries 49. Sizes
  // below 3 would wrap around.
  const uint8_t head[] = {0x04, 0xFF, static_cast<uint8_t>(size - 3), 0x58, report_id};
  // Stops at `size`, so a four-byte report keeps 0x58 but loses its report id, which makes its
  // head invalid.
  for (size_t i = 0; i < sizeof(head) && i < size; ++i) packet[i] = head[i];
  // Runs after the head is written, so an entry may also overwrite head bytes. Positions must be
  // below `size`.
  for (const auto& [position, value] : set) packet[position] = value;
  return packet;
}

// The vendor-capabilities Command Complete with `key` at 14-15, cut to
// `size` bytes.
HalPacket VendorCapability(uint16_t key, uint8_t status = 0, size_t size = 16) {
  // Bytes 4-5 hold the opcode 0xFD53, low byte first, and byte 6 the status, where 0 means
  // success.
  HalPacket packet{0x04,
                   0x0E,
                   0x0E,
                   0x01,
                   0x53,
                   0xFD,
                   status,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   static_cast<uint8_t>(key & 0xFF),
                   static_cast<uint8_t>(key >> 8)};
  // A size of 15 cuts off the high byte of the key, which gives an answer that is recognised but
  // too short to use.
  packet.resize(size);
  return packet;
}

TEST(BqrEventTest, HeadReportIdsAndKinds) {
  // The invalid heads differ from a valid one in one respect apiece: no report id, sub-event 0x57,
  // packet type 0x02, and event code 0xFE.
  EXPECT_FALSE(BqrEvent(HalPacket{0x04, 0xFF, 0x02, 0x58}).IsValid());
  EXPECT_FALSE(BqrEvent(HalPacket{0x04, 0xFF, 0x02, 0x57, 0x01}).IsValid());
  EXPECT_FALSE(BqrEvent(HalPacket{0x02, 0xFF, 0x02, 0x58, 0x01}).IsValid());
  EXPECT_EQ(BqrEvent(HalPacket{0x04, 0xFE, 0x02, 0x58, 0x01}).ToString(), "BqrEvent(Invalid)");
  const BqrEvent valid(HalPacket{0x04, 0xFF, 0x02, 0x58, 0x0A});
  EXPECT_TRUE(valid.IsValid());
  EXPECT_EQ(valid.GetBqrEventType(), BqrEventType::kAdvanceRfStats);
  EXPECT_EQ(valid.ToString(), "BqrEvent: Advance RF Stats Periodic");
  // An unlisted report id does not make the head invalid; only its name is unknown.
  EXPECT_EQ(BqrEvent(HalPacket{0x04, 0xFF, 0x02, 0x58, 0x0D}).ToString(),
            "BqrEvent: Unknown BQR Report ID");
  EXPECT_EQ(BqrEvent(HalPacket{0x04, 0xFF, 0x02, 0x58, 0x0C}).GetBqrEventType(),
            BqrEventType::kControllerHealthMonitor);
  EXPECT_EQ(BqrEvent(HalPacket{0x04, 0xFF, 0x02, 0x58, 0x00}).GetBqrEventType(),
            BqrEventType::kNone);
}

TEST(BqrEventTest, LinkQualityLayoutsByLength) {
  // 52 bytes is the exact minimum of the oldest layout, and below the 76 of version 4 and the 83
  // of version 5.
  const HalPacket exact = Report(0x01, 52);
  EXPECT_TRUE(BqrLinkQualityEventV1ToV3(exact).IsValid());
  EXPECT_FALSE(BqrLinkQualityEventV4(exact).IsValid());
  EXPECT_FALSE(BqrLinkQualityEventV5(exact).IsValid());
  // Too short for its own class: the version of the longest layout along
  // the chain it fits.
  EXPECT_EQ(BqrLinkQualityEventV4(exact).GetVersion(), 3);
  // 85 bytes satisfy version 5 (83) but not version 6 (89), so the version stops at 5 although the
  // object is a V6.
  EXPECT_EQ(BqrLinkQualityEventV6(Report(0x01, 85)).GetVersion(), 5);
  // One byte below the shortest layout, so no step of the chain fits and the version stays 0.
  EXPECT_EQ(BqrLinkQualityEventV7(Report(0x01, 51)).GetVersion(), 0);
  EXPECT_EQ(BqrLinkQualityEventV7(Report(0x01, 89)).GetVersion(), 7);
  EXPECT_EQ(BqrLinkQualityEventV4(Report(0x01, 76)).GetVersion(), 4);

  EXPECT_EQ(BqrLinkQualityEventV5(Report(0x01, 60)).ToString(), "BqrLinkQualityEventV5(Invalid)");
  // 60 bytes would be enough for the base layout that holds the handle, but the getter asks the V4
  // object's own IsValid, which needs 76, and so returns 0.
  EXPECT_EQ(BqrLinkQualityEventV4(Report(0x01, 60, {{6, 0x34}})).GetConnectionHandle(), 0);
  // The right length, the wrong kind: invalid, fields 0.
  const BqrLinkQualityEventV4 energy(Report(0x06, 80, {{6, 0x34}, {7, 0x12}}));
  EXPECT_FALSE(energy.IsValid());
  EXPECT_EQ(energy.GetConnectionHandle(), 0);
  EXPECT_EQ(energy.GetVersion(), 0);
}

TEST(BqrEventTest, LinkQualityText) {
  // 89 bytes fit the longest link-quality layout, so one packet can be read through the classes of
  // all versions and the texts compared.
  HalPacket packet = Report(0x02, 89,
                            {{5, 26},
                             {6, 0x0B},
                             {7, 0x00},
                             {8, 2},
                             {9, 0xFE},
                             {10, 0xC4},
                             {11, 0xC4},
                             {14, 0x20},
                             {15, 0x03},
                             {20, 0x01},
                             {21, 0x01}});
  // Version 5 fields: the address at 52-57 (least significant first), then
  // the failed count and counters.
  const uint8_t address[] = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  for (size_t i = 0; i < 6; ++i) packet[52 + i] = address[i];
  packet[58] = 9;
  // First byte of the six 32-bit counters at 59-82. Byte 83 then starts the unreceived count and
  // 87-88 the coex mask, both read from version 6 on.
  packet[59] = 0x05;
  packet[83] = 0x07;
  packet[87] = 0xCD;
  packet[88] = 0xAB;

  const std::string base =
      "Appro LSTO, Handle: 0x000b, UnKnown , Peripheral, PwLv: -2, RSSI: -60, SNR: 196, "
      "UnusedCh: 0, UnidealCh: 0, LSTO: 800, Connection Piconet Clock: 0, ReTx: 257, NoRx: 0, "
      "NAK: 0, LastTX: 0, FlowOff: 0, LastFlowOn: 0, Overflow: 0, Underflow: 0";
  EXPECT_EQ(BqrLinkQualityEventV1ToV3(packet).ToString(), "BqrLinkQualityEventV1ToV3: " + base);

  const BqrLinkQualityEventV5 v5(packet);
  // GetAddress holds the most significant byte first, the reverse of the order in the packet.
  EXPECT_EQ(v5.GetAddress()[0], 0x11);
  EXPECT_EQ(v5.GetAddress()[5], 0x66);
  const std::string v5_text = base +
                              ", Address: XX:XX:XX:XX:55:66, FailedCount: 9, TxTotal: 5, "
                              "TxUnAcked: 0, TxFlushed: 0, TxLastSubEvent: 0, "
                              "CRCError: 0, RxDuplicate: 0";
  EXPECT_EQ(v5.ToString(), "BqrLinkQualityEventV5: " + v5_text);
  // Version 4 reads its counters from 52 on, where version 5 has the address.
  EXPECT_NE(BqrLinkQualityEventV4(packet).ToString().find("TxTotal: 860116326,"),
            std::string::npos);
  EXPECT_EQ(BqrLinkQualityEventV7(packet).ToString(),
            "BqrLinkQualityEventV7: " + v5_text + ", RxUnreceived: 7, CoexInfoMask: 0xabcd");
  EXPECT_EQ(BqrLinkQualityEventV7(packet).GetConnectionHandle(), 0x000B);

  // 25 is the last named packet type, and role 0 reads as Central where 2 read as Peripheral.
  packet[5] = 25;
  packet[8] = 0;
  EXPECT_NE(BqrLinkQualityEventV1ToV3(packet).ToString().find(", 2DH5, Central, "),
            std::string::npos);
}

TEST(BqrEventTest, RootInflammation) {
  // Seven bytes is the minimum: the error code at 5, the vendor code at 6 and no vendor
  // parameters.
  const BqrRootInflammationEvent seven(Report(0x05, 7, {{5, 0x0A}, {6, 0x3F}}));
  ASSERT_TRUE(seven.IsValid());
  EXPECT_EQ(seven.GetErrorCode(), 0x0A);
  EXPECT_EQ(seven.GetVendorErrorCode(), 0x3F);
  EXPECT_EQ(seven.ToString(),
            "BqrRootInflammationEvent: Root Inflammation, Error Code:0x0a, "
            "Vendor Error Code:0x3f, Vendor Parameter Size:0");
  // The parameter size is whatever follows the first seven bytes, so ten bytes give 3.
  EXPECT_NE(BqrRootInflammationEvent(Report(0x05, 10)).ToString().find("Vendor Parameter Size:3"),
            std::string::npos);
  const BqrRootInflammationEvent six(Report(0x05, 6, {{5, 0x0A}}));
  EXPECT_FALSE(six.IsValid());
  // The code at byte 5 is present in the packet, but a report that is too short has none of its
  // fields filled in.
  EXPECT_EQ(six.GetErrorCode(), 0);
  EXPECT_EQ(six.ToString(), "BqrRootInflammationEvent(Invalid)");
}

TEST(BqrEventTest, EnergyMonitoringAndRfStatsText) {
  const HalPacket energy =
      Report(0x06, 93, {{5, 0x2C}, {6, 0x01}, {31, 0xF6}, {48, 4}, {57, 3}, {85, 1}, {89, 2}});
  const std::string base =
      "Avg_Cur_Pwr: 300 mA, BEr_Tx_Plv: -10 dBm, Le_Tx_Plv: 4 dBm, Idle_Tm: 0 ms, Act_Tm: 0 ms, "
      "BEr_Tx_Tm: 0 ms, BEr_Rx_Tm: 0 ms, Le_Tx_Tm: 0 ms, Le_Rx_Tm: 0 ms";
  EXPECT_EQ(BqrEnergyMonitoringEvent(energy).ToString(), "BqrEnergyMonitoringEvent: " + base);
  const std::string v6 = base +
                         ", Rpt_Dur: 3 ms, Rx_Act_1_Chain: 0 ms, Rx_Act_2_Chain: 0 ms, "
                         "Tx_iPA_Act_1_Chain: 0 ms, Tx_iPA_Act_2_Chain: 0 ms, "
                         "Tx_xPA_Act_1_Chain: 0 ms, Tx_xPA_Act_2_Chain: 0 ms";
  EXPECT_EQ(BqrEnergyMonitoringEventV6(energy).ToString(), "BqrEnergyMonitoringEventV6: " + v6);
  EXPECT_EQ(
      BqrEnergyMonitoringEventV7(energy).ToString(),
      "BqrEnergyMonitoringEventV7: " + v6 + ", BR/EDR_Rx_Act_Scan: 1 ms, LE_Rx_Act_Scan: 2 ms");
  // One byte short of the 85 that version 6 needs.
  EXPECT_EQ(BqrEnergyMonitoringEventV6(Report(0x06, 84)).ToString(),
            "BqrEnergyMonitoringEventV6(Invalid)");

  HalPacket rf = Report(0x09, 114,
                        {{5, 2},
                         {6, 0xE8},
                         {7, 0x03},
                         {10, 1},
                         {82, 19},
                         {86, 7},
                         {102, 4},
                         {106, 200},
                         {109, 9},
                         {110, 1}});
  const std::string rf_text = BqrAdvanceRfStatsEvent(rf).ToString();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(rf_text.rfind("BqrAdvanceRfStatsEvent: Time Period:1000 ms, Extension id: 2, "
                          "TW_Pw_iPA_BF: 1, TW_Pw_ePA_BF: 0, ",
                          0),
            0u);
  EXPECT_NE(rf_text.find(", RSSI_Delta_>11: 19"), std::string::npos);
  const std::string v7 = BqrAdvanceRfStatsEventV7(rf).ToString();
  EXPECT_NE(v7.find(", RSSI_Delta_>11: 19, Ant_Switch_Count: 7, Re_Tx_iPA_BF: 0, Re_Tx_ePA_BF: 0, "
                    "Re_Tx_iPA_Div: 0, Re_Tx_ePA_Div: 4, Ch_Cnt_good: 200, Ch_Cnt_OK: 0, "
                    "Ch_Cnt_Bad: 0, Ch_Cnt_Verybad: 9, TX_Buf_Que_Cnt: 1"),
            std::string::npos);
  EXPECT_EQ(BqrAdvanceRfStatsEventV7(Report(0x09, 113)).ToString(),
            "BqrAdvanceRfStatsEventV7(Invalid)");
}

TEST(BqrEventTest, PacketTypeNames) {
  // 0 and everything above 25 share the fallback name, whose trailing space is part of the
  // expected text.
  EXPECT_EQ(BqrPacketTypeToString(0), "UnKnown ");
  EXPECT_EQ(BqrPacketTypeToString(1), "ID");
  EXPECT_EQ(BqrPacketTypeToString(12), "2EV3");
  EXPECT_EQ(BqrPacketTypeToString(25), "2DH5");
  EXPECT_EQ(BqrPacketTypeToString(26), "UnKnown ");
  EXPECT_EQ(BqrPacketTypeToString(255), "UnKnown ");
}

// Counts the handler operations it reaches.
class CountingHandler : public BqrHandler {
 public:
  void HandleVendorCapabilityEvent(const HalPacket& packet) override {
    ++vendor_capability;
    BqrHandler::HandleVendorCapabilityEvent(packet);
  }
  void HandleRootInflammationEvent(const BqrEvent& event) override {
    ++root_inflammation;
    BqrHandler::HandleRootInflammationEvent(event);
  }
  void HandleLinkQualityEvent(const BqrEvent& event) override {
    ++link_quality;
    BqrHandler::HandleLinkQualityEvent(event);
  }
  void HandleAdvancedRfStatEvent(const BqrEvent& event) override {
    ++rf_stats;
    BqrHandler::HandleAdvancedRfStatEvent(event);
  }
  void HandleEnergyMonitoringEvent(const BqrEvent& event) override {
    ++energy;
    BqrHandler::HandleEnergyMonitoringEvent(event);
  }
  void HandleUnspecifiedVendorEvent(const BqrEvent& event) override {
    ++unspecified;
    BqrHandler::HandleUnspecifiedVendorEvent(event);
  }
  // Hands the packet straight to the callback, so the tests need neither registered monitors nor
  // Bluetooth turned on.
  void Feed(const HalPacket& packet) { OnMonitorPacketCallback(MonitorMode::kMonitor, packet); }

  int vendor_capability = 0;
  int root_inflammation = 0;
  int link_quality = 0;
  int rf_stats = 0;
  int energy = 0;
  int unspecified = 0;
};

TEST(BqrHandlerTest, VersionFromVendorCapabilities) {
  struct Case {
    HalPacket packet;
    BqrVersion version;
    const char* log;  // null: no line
  };
  const Case cases[] = {
      {VendorCapability(0x0001), BqrVersion::kV1ToV3, "BQR supported version is 3"},
      {VendorCapability(0x0101), BqrVersion::kV1ToV3, "BQR supported version is 3"},
      {VendorCapability(0x0201), BqrVersion::kV4, "BQR supported version is 4"},
      {VendorCapability(0x0301), BqrVersion::kV5, "BQR supported version is 5"},
      {VendorCapability(0x0401), BqrVersion::kV6, "BQR supported version is 6"},
      {VendorCapability(0x0501), BqrVersion::kV7, "BQR supported version is 7"},
      {VendorCapability(0x0601), BqrVersion::kNone,
       "Unknown BQR version from vendor capability: 0x601"},
      {VendorCapability(0x0501, 0, 15), BqrVersion::kNone, nullptr},
      {VendorCapability(0x0501, 0x01), BqrVersion::kNone, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet.ToString(20));
    vek::android_log::ScopedCapture capture;
    // A new handler for each case starts without a version, which is needed because a known
    // version stops further answers from being examined.
    CountingHandler handler;
    handler.Feed(c.packet);
    EXPECT_EQ(handler.GetBqrVersion(), c.version);
    const std::vector<std::string> texts = capture.Texts(kTag);
    if (c.log == nullptr) {
      EXPECT_TRUE(texts.empty());
    } else {
      EXPECT_EQ(texts, std::vector<std::string>{c.log});
    }
  }
  // An unknown key after a known one goes back to 0.
  CountingHandler handler;
  handler.Feed(VendorCapability(0x0501));
  handler.GetBqrVersion();
  handler.OnBluetoothDisabled();
  EXPECT_EQ(handler.GetBqrVersion(), BqrVersion::kNone);
}

TEST(BqrHandlerTest, DispatchByKindAndVersion) {
  CountingHandler handler;
  // Reports before the version is known are not parsed.
  handler.Feed(Report(0x01, 89));
  EXPECT_EQ(handler.link_quality, 0);

  handler.Feed(VendorCapability(0x0501));
  ASSERT_EQ(handler.GetBqrVersion(), BqrVersion::kV7);
  // 120 bytes exceed the longest layout (114), so length plays no part in the counts.
  for (uint8_t id = 1; id <= 13; ++id) handler.Feed(Report(id, 120));
  handler.Feed(Report(0x01, 4));  // not a quality report
  // Ids 1 to 4, 7 and 8 are link quality, 5 is root inflammation, 6 energy, and 9 and 10 RF
  // statistics.
  EXPECT_EQ(handler.link_quality, 6);
  EXPECT_EQ(handler.root_inflammation, 1);
  EXPECT_EQ(handler.energy, 1);
  EXPECT_EQ(handler.rf_stats, 2);
  EXPECT_EQ(handler.unspecified, 3);  // 11, 12 and an unknown id

  // Off and on: the version must be learned again.
  handler.OnBluetoothDisabled();
  handler.Feed(Report(0x01, 89));
  EXPECT_EQ(handler.link_quality, 6);
  // The Command Status form of the answer counts too.
  handler.Feed(HalPacket{0x04, 0x0F, 0x04, 0x00, 0x01, 0x53, 0xFD});
  EXPECT_EQ(handler.vendor_capability, 2);
}

TEST(BqrHandlerTest, LogsTheLayoutOfItsVersion) {
  struct Case {
    uint16_t key;
    HalPacket report;
    const char* prefix;  // null: no line
  };
  const Case cases[] = {
      {0x0301, Report(0x01, 60), "BqrLinkQualityEventV5(Invalid)"},
      {0x0301, Report(0x01, 83), "BqrLinkQualityEventV5: Monitoring"},
      {0x0201, Report(0x01, 83), "BqrLinkQualityEventV4: Monitoring"},
      {0x0001, Report(0x01, 52), "BqrLinkQualityEventV1ToV3: Monitoring"},
      {0x0401, Report(0x04, 89), "BqrLinkQualityEventV6: SCO Choppy"},
      {0x0001, Report(0x06, 57), "BqrEnergyMonitoringEvent: Avg_Cur_Pwr"},
      {0x0401, Report(0x06, 85), "BqrEnergyMonitoringEventV6: Avg_Cur_Pwr"},
      {0x0501, Report(0x06, 93), "BqrEnergyMonitoringEventV7: Avg_Cur_Pwr"},
      {0x0301, Report(0x09, 114), nullptr},
      {0x0401, Report(0x09, 114), "BqrAdvanceRfStatsEvent: Time Period:0 ms"},
      {0x0501, Report(0x0A, 114), "BqrAdvanceRfStatsEventV7: Time Period:0 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix ? c.prefix : "none");
    CountingHandler handler;
    handler.Feed(VendorCapability(c.key));
    // Starts after the capabilities answer, so that answer's own version line is not among the
    // captured texts.
    vek::android_log::ScopedCapture capture;
    handler.Feed(c.report);
    const std::vector<std::string> texts = capture.Texts(kTag);
    if (c.prefix == nullptr) {
      EXPECT_TRUE(texts.empty());
    } else {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].rfind(c.prefix, 0), 0u) << texts[0];
    }
  }
}

TEST(BqrHandlerTest, RootInflammationReachesTheDebugCentre) {
  CountingHandler handler;
  handler.Feed(VendorCapability(0x0101));
  vek::android_log::ScopedCapture capture;
  // The head is valid, so the report is dispatched and counted, but the class needs seven bytes
  // and nothing is logged under any tag.
  handler.Feed(Report(0x05, 6, {{5, 0x0A}}));
  EXPECT_EQ(handler.root_inflammation, 1);
  EXPECT_TRUE(capture.Entries().empty());

  handler.Feed(Report(0x05, 7, {{5, 0x0A}, {6, 0x3F}}));
  EXPECT_EQ(capture.Texts(kTag),
            std::vector<std::string>{"Received a root inflammation event! "
                                     "BqrRootInflammationEvent: Root Inflammation, Error "
                                     "Code:0x0a, Vendor Error Code:0x3f, Vendor Parameter Size:0"});
  EXPECT_TRUE(
      capture.Contains("HandleRootInflammationEvent: Received Root Inflammation event! "
                       "(0x0a3f)."));
}

// Adds no behaviour; its distinct type lets the test see that the registered factory made the
// handler.
class ReplacementHandler : public BqrHandler {};

TEST(BqrHandlerTest, RegisteredFactoryAndMonitors) {
  // A null factory is reported as unusable, and the registration after it is the one Start uses.
  EXPECT_FALSE(BqrHandler::RegisterBqrHandler(nullptr));
  EXPECT_TRUE(
      BqrHandler::RegisterBqrHandler([] { return std::make_unique<ReplacementHandler>(); }));
  // Holds only while nothing in this process has called Start, because the instance is never
  // cleared. Other tests in this binary must use local handlers.
  EXPECT_EQ(BqrHandler::Get(), nullptr);
  BqrHandler::Start();
  BqrHandler* started = BqrHandler::Get();
  ASSERT_NE(started, nullptr);
  EXPECT_NE(dynamic_cast<ReplacementHandler*>(started), nullptr);
  BqrHandler::Start();
  // A second Start keeps the existing handler, so pointers obtained earlier stay usable.
  EXPECT_EQ(BqrHandler::Get(), started);

  const HciBqrEventMonitor monitor(BqrReportId::kRootInflammation);
  // Comparing a monitor with a packet asks whether it matches; here both the report id and the
  // 0x58 sub-event must agree.
  EXPECT_TRUE(monitor == Report(0x05, 7));
  EXPECT_FALSE(monitor == Report(0x06, 7));
  HalPacket report = Report(0x05, 7);
  report[3] = 0x57;
  EXPECT_FALSE(monitor == report);
}

}  // namespace
}  // namespace bluetooth_hal::bqr
