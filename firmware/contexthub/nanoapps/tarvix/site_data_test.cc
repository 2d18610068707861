// The wellness nanoapp's site data: records buffered per type while
// delivery is on, flushed when a buffer fills, on request or per record
// when streaming, and sent as SiteData inside a Response that protoc reads.

#include <array>
#include <string>

#include "tarvix_fixture.h"

namespace chre::tarvix {
namespace {

constexpr uint16_t kClient = 0x0042;

class SiteDataTest : public testing::TarvixFixture<false> {
 protected:
  void Deliver(hsvq_hal_DataDeliveryType type) {
    hsvq_hal_tarvix_Request r = hsvq_hal_tarvix_Request_init_zero;
    r.which_request = hsvq_hal_tarvix_Request_request_data_tag;
    r.request.request_data.has_data_delivery_type = true;
    r.request.request_data.data_delivery_type = type;
    FromHost(kClient, 1, testing::Encode(hsvq_hal_tarvix_Request_fields, r));
  }
  void Record(uint32_t type, uint8_t fill, size_t size) {
    std::array<uint8_t, 64> bytes{};
    bytes.fill(fill);
    Run([&] { library_.listener->OnSiteData(type, bytes.data(), size); });
  }
  // The opaque-data responses sent so far: all to the health service,
  // whoever asked. (The decoder's opaque field holds 256 bytes: a message
  // it cannot decode is a larger opaque one.)
  std::vector<std::vector<uint8_t>> OpaqueMessages() {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : harness_.host_messages()) {
      if (m.message_type != kResponseMessageType) continue;
      hsvq_hal_tarvix_Response r = hsvq_hal_tarvix_Response_init_zero;
      pb_istream_t stream = pb_istream_from_buffer(m.bytes.data(), m.bytes.size());
      const bool decoded = pb_decode(&stream, hsvq_hal_tarvix_Response_fields, &r);
      const bool opaque = !decoded || (r.timestamped_data_count == 1 &&
                                       r.timestamped_data[0].which_data ==
                                           hsvq_hal_tarvix_Response_TimestampedData_opaque_data_tag);
      if (!opaque) continue;
      EXPECT_EQ(m.host_endpoint, kHealthServiceEndpoint);
      out.push_back(m.bytes);
    }
    return out;
  }
};

TEST_F(SiteDataTest, RecordsWhileDisabledAreDroppedForGood) {
  Start();
  Record(kSiteHrm, 1, 32);
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING);
  Run([&] { EXPECT_EQ(manager().site_data().FetchSectionBuffer(3)->BufferUsed(), 0u); });
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_FLUSH);
  EXPECT_TRUE(OpaqueMessages().empty());
}

TEST_F(SiteDataTest, TheThirtySeventhHrmRecordFlushesEveryBufferedSection) {
  Start();
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING);
  Record(kSiteSleep, 9, 14);
  for (int i = 0; i < 36; ++i) Record(kSiteHrm, static_cast<uint8_t>(i), 32);
  EXPECT_TRUE(OpaqueMessages().empty());
  Record(kSiteHrm, 36, 32);
  const auto messages = OpaqueMessages();
  ASSERT_EQ(messages.size(), 1u);
  const std::string raw = fitness::testing::ProtocDecodeRaw(messages[0]);
  // One HRM section of 36 records and the sleep section.
  EXPECT_NE(raw.find("1: 266"), std::string::npos) << raw;
  EXPECT_NE(raw.find("4: 36"), std::string::npos) << raw;
  EXPECT_NE(raw.find("1: 264"), std::string::npos) << raw;
  Run([&] {
    EXPECT_EQ(manager().site_data().FetchSectionBuffer(3)->BufferUsed(), 32u);
    EXPECT_EQ(manager().site_data().FetchSectionBuffer(4)->BufferUsed(), 0u);
  });
  // A record of another size is no HRM record.
  Record(kSiteHrm, 1, 31);
  Run([&] { EXPECT_EQ(manager().site_data().FetchSectionBuffer(3)->BufferUsed(), 32u); });
}

TEST_F(SiteDataTest, StreamingSendsOneMessagePerRecordThatProtocReads) {
  Start();
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STREAMING);
  Record(kSiteHrm, 0xAB, 32);
  Record(kSiteHrm, 0xCD, 32);
  const auto messages = OpaqueMessages();
  ASSERT_EQ(messages.size(), 2u);
  const std::string response = fitness::testing::ProtocDecode(
      messages[0], VEK_HEALTH_PROTO_DIR, "hsvq_hal_tarvix.proto", "hsvq_hal.tarvix.Response");
  EXPECT_NE(response.find("opaque_data"), std::string::npos) << response;
  EXPECT_NE(response.find("provider_id: PROVIDER_ID_DEFAULT"), std::string::npos) << response;
  // The opaque bytes are one SiteData with one HRM section.
  hsvq_hal_tarvix_Response decoded = hsvq_hal_tarvix_Response_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(messages[0].data(), messages[0].size());
  ASSERT_TRUE(pb_decode(&stream, hsvq_hal_tarvix_Response_fields, &decoded));
  const auto& opaque = decoded.timestamped_data[0].data.opaque_data.data;
  const std::vector<uint8_t> site(opaque.bytes, opaque.bytes + opaque.size);
  const std::string raw = fitness::testing::ProtocDecodeRaw(site);
  std::string payload;
  for (int i = 0; i < 32; ++i) payload += "\\253";
  EXPECT_NE(raw.find("1 {\n  1: 266\n  2: 3\n  3: 32\n  4: 1\n  5: 32\n  6: \"" + payload + "\"\n}"),
            std::string::npos)
      << raw;
  const std::string typed = fitness::testing::ProtocDecode(site, VEK_HEALTH_PROTO_DIR,
                                                           "tarvix_site_data.proto", "tarvix.SiteData");
  EXPECT_NE(typed.find("record_type: SITE_REC_TYPE_HRM"), std::string::npos) << typed;
}

TEST_F(SiteDataTest, UploadSwitchAndEmptyFlush) {
  Start();
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING);
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_FLUSH);  // nothing buffered
  EXPECT_TRUE(OpaqueMessages().empty());
  nanoapp_cli_util_TarvixNanoappRequest c = nanoapp_cli_util_TarvixNanoappRequest_init_zero;
  c.which_command = nanoapp_cli_util_TarvixNanoappRequest_opaque_data_enable_tag;
  c.command.opaque_data_enable = {true, false};
  FromHost(kUtilityEndpoint, 1, Utility(c));
  Record(kSiteHrm, 1, 32);
  Run([&] { EXPECT_EQ(manager().site_data().FetchSectionBuffer(3)->BufferUsed(), 0u); });
}

TEST_F(SiteDataTest, AnRrRecordThirtyDaysOffTheClockIsDropped) {
  Start();
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING);
  std::vector<uint8_t> record(244, 0);
  uint32_t now_s = 0;
  Run([&] { now_s = static_cast<uint32_t>(manager().RealtimeMs() / 1000); });
  for (uint32_t t : {now_s + 100, now_s + 30u * 24 * 3600}) {
    std::memcpy(record.data(), &t, sizeof(t));
    Run([&] { library_.listener->OnSiteData(kSiteHrvFeatures, record.data(), record.size()); });
  }
  Run([&] { EXPECT_EQ(manager().site_data().FetchSectionBuffer(5)->BufferUsed(), 244u); });
  EXPECT_TRUE(logs_.Contains("Check failed: llabs(timestamp_diff_second)"));
}

TEST_F(SiteDataTest, NewStressWindowFlushesWhatCameBefore) {
  Start();
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING);
  Record(kSiteHrm, 1, 32);
  Record(kSiteMsaWindow, 5, 11);  // start 0x05050505: new
  EXPECT_EQ(OpaqueMessages().size(), 1u);
  Record(kSiteMsaWindow, 5, 11);  // same start: no flush
  EXPECT_EQ(OpaqueMessages().size(), 1u);
}

}  // namespace
}  // namespace chre::tarvix
