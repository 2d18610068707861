// HCI conversions, headers and sizes, advertising reports, the scan-filter
// comparisons and the BLE platform table.

#include "chre/bt/hci_utils.h"

#include <cstring>
#include <string>
#include <vector>

#include "chre/bt/ble_pal.h"
#include "chre/bt/testing/bt_test_support.h"
#include "chre/core/ble_report_utils.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace chre {
namespace {

using bt_test::Bytes;

// Feeds hand-built byte arrays to the HCI helpers and the BLE platform table, and checks return
// values, filled output structs and the text of captured log lines. Each test builds its own
// input, mostly by starting from a packet that is accepted and then cutting, extending or changing
// a byte so that a single check trips. Refusals reported to the caller are matched by return value
// and often by log message too, while broken preconditions that abort are matched with death
// tests.
TEST(HciUtilsTest, CommandHeadersAndOpcodes) {
  // The second argument is the whole packet length with the 4 header bytes included, so 11 gives a
  // parameter count of 7; the opcode goes out low byte first.
  const auto header = createHciCommandHeader(0x2005, 11);
  EXPECT_EQ(Bytes(header.begin(), header.end()), (Bytes{0x01, 0x05, 0x20, 0x07}));

  const Bytes reset{0x01, 0x03, 0x0C, 0x00};
  uint16_t opcode = 0;
  EXPECT_TRUE(getCommandOpCode(reset.data(), reset.size(), &opcode));
  EXPECT_EQ(opcode, 0x0C03);

  pw::log_host::ScopedCapture logs;
  // Three bytes cover the packet type and opcode but not the parameter length, one short of a full
  // header.
  EXPECT_FALSE(getCommandOpCode(reset.data(), 3, &opcode));
  EXPECT_TRUE(logs.Contains("Buffer is too short to contain command header"));
  const Bytes acl{0x02, 0x03, 0x0C, 0x00};
  EXPECT_EQ(getCommandHeader(acl.data(), acl.size()), nullptr);
  EXPECT_TRUE(logs.Contains("Buffer not of type H4 command"));

  const auto complete = createHciCommandComplete(0x0C03);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&complete);
  EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}));
}

TEST(HciUtilsTest, PacketSizes) {
  const Bytes acl{0x02, 0x40, 0x00, 0x00, 0x01};
  // The ACL length field is 16 bits, low byte first: 00 01 is 256, plus 5 bytes of type and header
  // gives 261.
  EXPECT_EQ(SizeOfH4Packet(acl.data()), 261u);
  const Bytes command{0x01, 0x03, 0x0C, 0x02};
  EXPECT_EQ(SizeOfH4Packet(command.data()), 6u);
  const Bytes event{0x04, 0x0E, 0x04};
  EXPECT_EQ(SizeOfH4Packet(event.data()), 7u);
  const Bytes sco{0x03, 0, 0, 0};
  EXPECT_DEATH(SizeOfH4Packet(sco.data()), "Check failed: false");

  // Unlike the packets above, these bytes start after the H4 type byte, so the header sizes are
  // one smaller.
  struct Case {
    H4PacketType type;
    size_t header;
    Bytes bytes;
    size_t payload;
  };
  // The ISO row sets all 16 length bits yet expects 0x3FFF, because only the low 14 bits carry the
  // length.
  const Case cases[] = {
      {H4PacketType::kCommand, 3, {0x03, 0x0C, 0x05}, 5},
      {H4PacketType::kSco, 3, {0x01, 0x00, 0x30}, 0x30},
      {H4PacketType::kAcl, 4, {0x40, 0x00, 0x34, 0x12}, 0x1234},
      {H4PacketType::kIso, 4, {0x40, 0x00, 0xFF, 0xFF}, 0x3FFF},
      {H4PacketType::kEvent, 2, {0x0E, 0x04}, 4},
      {H4PacketType::kVendor, 4, {0, 0, 0x00, 0x02}, 0x0200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(BtHciUtils::getHciHeaderSize(c.type).value(), c.header);
    EXPECT_EQ(BtHciUtils::getHciPayloadSize(c.type, c.bytes).value(), c.payload);
    // One byte less than the header must give an error instead of a length read past the end.
    EXPECT_EQ(BtHciUtils::getHciPayloadSize(c.type, pw::span(c.bytes).first(c.header - 1)).status(),
              pw::Status::OutOfRange());
  }
  EXPECT_EQ(BtHciUtils::getHciHeaderSize(static_cast<H4PacketType>(9)).status(),
            pw::Status::Unknown());
}

TEST(HciUtilsTest, EventConversionsCheckLengthThenKind) {
  pw::log_host::ScopedCapture logs;
  // The length is right for a mode change, but event code 0x13 is not, so only the kind check can
  // fail.
  const Bytes modeChange{0x13, 0x06, 0x00, 0x40, 0x00, 0x02, 0x20, 0x03};
  HciModeChangeEvent mode{};
  EXPECT_FALSE(convertHciModeChangeEventToChre(modeChange.data(), modeChange.size(), &mode));
  EXPECT_TRUE(logs.Contains("HCI Mode Change event unexpected type"));
  EXPECT_EQ(static_cast<int>(mode.connectionHandle), 0x0040);  // filled all the same
  EXPECT_EQ(static_cast<int>(mode.interval), 0x0320);

  const Bytes complete{0x0E, 0x04, 0x01, 0x05, 0x10, 0x00};
  HciCommandCompleteEventWithStatus withStatus{};
  EXPECT_TRUE(
      convertHciCommandCompleteWithStatusToChre(complete.data(), complete.size(), &withStatus));
  EXPECT_EQ(static_cast<int>(withStatus.header.opcode), 0x1005);
  EXPECT_FALSE(convertHciCommandCompleteWithStatusToChre(complete.data(), 5, &withStatus));
  EXPECT_TRUE(logs.Contains("HCI Command Complete event with status is unexpected length"));

  HciCommandStatusEvent status{};
  // A Command Complete with status is 6 bytes, the same as a Command Status, so it passes the
  // length check and is refused by its event code.
  EXPECT_FALSE(convertHciCommandStatusToChre(complete.data(), complete.size(), &status));
  EXPECT_TRUE(logs.Contains("HCI Command Status event unexpected type"));

  Bytes capabilities{0x0E, 0x0E, 0x01, 0x53, 0xFC, 0x00};
  capabilities.resize(16, 0x11);
  HciVendorCapabilitiesEvent vendor{};
  EXPECT_FALSE(
      convertHciVendorCapabilitiesToChre(capabilities.data(), capabilities.size(), &vendor));
  EXPECT_TRUE(logs.Contains("Unexpected op code"));
  // This is the high byte of the opcode, turning 0xFC53 into 0xFD53; the length was already right.
  capabilities[4] = 0xFD;
  EXPECT_TRUE(
      convertHciVendorCapabilitiesToChre(capabilities.data(), capabilities.size(), &vendor));

  const Bytes policy{0x01, 0x0D, 0x08, 0x04, 0x40, 0x00, 0x05, 0x00};
  HciWriteLinkPolicyCommand command{};
  EXPECT_TRUE(convertHciWriteLinkPolicyCommandToChre(policy.data(), policy.size(), &command));
  EXPECT_EQ(static_cast<int>(command.linkPolicySettings), 5);
}

// A vendor filter-match event with one report per data block.
Bytes AdvertisingEvent(const std::vector<Bytes>& datas) {
  // The parameter length byte stays 0 and conversion still succeeds, so the size argument is what
  // bounds the event.
  Bytes event{0xFF, 0x00, 0x68, static_cast<uint8_t>(datas.size())};
  for (const Bytes& data : datas) {
    // Each report has 24 fixed bytes, the last being the data length, followed directly by its
    // data.
    Bytes fixed(24, 0);
    fixed[0] = 0x13;  // legacy, connectable
    fixed[2] = 1;
    for (int i = 0; i < 6; ++i) fixed[3 + i] = static_cast<uint8_t>(0xA0 + i);
    fixed[12] = 127;
    fixed[13] = static_cast<uint8_t>(-60);
    fixed[14] = 0x12;
    fixed[15] = 0x34;
    fixed[23] = static_cast<uint8_t>(data.size());
    event.insert(event.end(), fixed.begin(), fixed.end());
    event.insert(event.end(), data.begin(), data.end());
  }
  return event;
}

TEST(HciUtilsTest, AdvertisingReportsAreConvertedAndChecked) {
  bt_test::StartSteadyClock();
  // The first block holds two AD structures, flags and then TX power 0xF4, which is -12 as a
  // signed byte; the second report has no data.
  const Bytes event = AdvertisingEvent({{0x02, 0x01, 0x06, 0x02, 0x0A, 0xF4}, {}});
  chreBleAdvertisementEvent out{};
  ASSERT_TRUE(convertLeExtendedAdvertisingReportEventToChre(event.data(), event.size(), &out));
  ASSERT_EQ(out.numReports, 2);
  const chreBleAdvertisingReport& first = out.reports[0];
  EXPECT_EQ(first.address[0], 0xA5);  // reversed
  EXPECT_EQ(first.periodicAdvertisingInterval, 0x1234);
  EXPECT_EQ(first.rssi, -60);
  EXPECT_EQ(first.dataLength, 6);
  EXPECT_EQ(out.reports[1].data, nullptr);

  auto& report = const_cast<chreBleAdvertisingReport&>(first);
  populateLegacyAdvertisingReportFields(report);
  EXPECT_EQ(report.txPower, -12);
  // The second structure claims 5 bytes when only 2 remain, so its TX power must not be taken.
  const uint8_t overlong[] = {0x02, 0x01, 0x06, 0x05, 0x0A, 0xF4};
  std::memcpy(const_cast<uint8_t*>(report.data), overlong, sizeof(overlong));
  // Without this reset the -12 from the first call would still be there and the check below would
  // fail.
  report.txPower = 127;
  populateLegacyAdvertisingReportFields(report);
  EXPECT_EQ(report.txPower, 127);
  // The event is released before each reuse of the struct, after failed conversions as well.
  freeAdvertisementEvent(&out);

  pw::log_host::ScopedCapture logs;
  Bytes longer = AdvertisingEvent({{0x01, 0x02}});
  longer.push_back(0x00);
  EXPECT_FALSE(convertLeExtendedAdvertisingReportEventToChre(longer.data(), longer.size(), &out));
  EXPECT_TRUE(logs.Contains("received long event"));
  freeAdvertisementEvent(&out);
  Bytes shortData = AdvertisingEvent({{0x01, 0x02}});
  shortData.pop_back();
  EXPECT_FALSE(
      convertLeExtendedAdvertisingReportEventToChre(shortData.data(), shortData.size(), &out));
  EXPECT_TRUE(logs.Contains("data needs 2 bytes"));
  freeAdvertisementEvent(&out);
  const Bytes none{0xFF, 0x00, 0x68, 0x00};
  EXPECT_FALSE(convertLeExtendedAdvertisingReportEventToChre(none.data(), none.size(), &out));
  EXPECT_TRUE(logs.Contains("event has 0 reports"));
}

TEST(HciUtilsTest, FiltersDutyCycleAndAclHandles) {
  chreBleGenericFilter a{};
  a.type = 0x16;
  a.len = 2;
  a.data[0] = 1;
  chreBleGenericFilter b = a;
  b.data[5] = 9;  // beyond len: ignored
  EXPECT_TRUE(filtersMatch(a, b));
  // Index 1 lies within len 2, so a difference in the mask alone is enough to make the filters
  // differ.
  b.dataMask[1] = 1;
  EXPECT_FALSE(filtersMatch(a, b));

  // Interval 0x0060 is 96 and window 0x0030 is 48, hence 50 percent.
  const Bytes scan{0x01, 0x41, 0x20, 0x08, 0x01, 0x00, 0x01, 0x01, 0x60, 0x00, 0x30, 0x00};
  EXPECT_EQ(getOneMScanDutyCycleRatio(scan.data(), scan.size()), 50u);
  Bytes codedOnly = scan;
  // PHY mask 0x04 selects only the coded PHY, so there is no 1M scan to compute a ratio for.
  codedOnly[6] = 0x04;
  EXPECT_EQ(getOneMScanDutyCycleRatio(codedOnly.data(), codedOnly.size()), 0u);

  // The first two bytes read 0x2042; the top four bits are packet flags, leaving handle 0x042.
  const Bytes acl{0x42, 0x20, 0x00, 0x00};
  EXPECT_EQ(getConnectionHandleFromAcl(acl.data(), acl.size()), 0x042);
  EXPECT_DEATH(getConnectionHandleFromAcl(acl.data(), 3), "acl.Ok\\(\\)");
}

TEST(BlePalTest, TableForEveryVersionOneRequest) {
  // Only the major version in the top byte decides: both ends of the 1.x range return the same
  // table, and the values just outside it return null.
  const chrePalBleApi* api = chrePalBleGetApi(0x010B0000);
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->moduleVersion, 0x010B0000u);
  EXPECT_EQ(chrePalBleGetApi(0x01000000), api);
  EXPECT_EQ(chrePalBleGetApi(0x01FFFFFF), api);
  EXPECT_EQ(chrePalBleGetApi(0x02000000), nullptr);
  EXPECT_EQ(chrePalBleGetApi(0x00FFFFFF), nullptr);
  EXPECT_EQ(api->getFilterCapabilities(), 0u);
  EXPECT_FALSE(api->flush());
  // With no provider set, open still succeeds and keeps the pointer itself, so the callbacks must
  // outlive their use.
  EXPECT_TRUE(api->open(&PlatformBleBase::sBleCallbacks));
  EXPECT_EQ(getOpenedBleCallbacks(), &PlatformBleBase::sBleCallbacks);
}

}  // namespace
}  // namespace chre
