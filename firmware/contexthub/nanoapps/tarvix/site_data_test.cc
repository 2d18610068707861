// The wellness nanoapp's site data: records buffered per type while
// delivery is on, flushed when a buffer fills, on request or per record
// when streaming, and sent as SiteData inside a Response that protoc reads.

#include <array>
#include <string>
#include <vector>

#include "tarvix_fixture.h"

namespace chre::tarvix {
namespace {

// Host endpoint the delivery requests come from. It has no bearing on where records go:
// OpaqueMessages() checks those against kHealthServiceEndpoint.
constexpr uint16_t kClient = 0x0042;

class SiteDataTest : public testing::TarvixFixture<false> {
 protected:
  // Builds a request_data message and hands it to the nanoapp as if the host had sent it, so one
  // helper both switches the delivery mode and asks for a flush. The provider id stays unset,
  // which the manager treats as provider 0, and that still reaches its request_data case.
  void Deliver(hsvq_hal_DataDeliveryType type) {
    hsvq_hal_tarvix_Request r = hsvq_hal_tarvix_Request_init_zero;
    r.which_request = hsvq_hal_tarvix_Request_request_data_tag;
    r.request.request_data.has_data_delivery_type = true;
    r.request.request_data.data_delivery_type = type;
    FromHost(kClient, 1, testing::Encode(hsvq_hal_tarvix_Request_fields, r));
  }
  // Plays the library's part by calling the listener's OnSiteData() inside Run(). This overload
  // passes the exact bytes, for records whose layout matters to the test.
  void Record(uint32_t type, const std::vector<uint8_t>& bytes) {
    Run([&] { library_.listener->OnSiteData(type, bytes.data(), bytes.size()); });
  }
  // Shorthand for a record of `size` equal bytes. The size must not exceed 64, because the
  // listener is given a pointer into this local array.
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
      const bool opaque =
          !decoded || (r.timestamped_data_count == 1 &&
                       r.timestamped_data[0].which_data ==
                           hsvq_hal_tarvix_Response_TimestampedData_opaque_data_tag);
      if (!opaque) continue;
      // Since the check sits in the helper, each test that lists the opaque messages also verifies
      // where they were sent.
      EXPECT_EQ(m.host_endpoint, kHealthServiceEndpoint);
      out.push_back(m.bytes);
    }
    return out;
  }
};

// The record arrives before batching is switched on, so it must not turn up afterwards: buffer 3,
// the HRM one, is still empty and a flush sends nothing.
TEST_F(SiteDataTest, RecordsWhileDisabledAreDroppedForGood) {
  Start();
  Record(kSiteHrm, 1, 32);
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING);
  Run([&] { EXPECT_EQ(manager().site_data().FetchSectionBuffer(3)->BufferUsed(), 0u); });
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_FLUSH);
  EXPECT_TRUE(OpaqueMessages().empty());
}

// Thirty-six HRM records of 32 bytes (1152 bytes) fit without a message. The 37th finds no room,
// so what is buffered goes out first, the lone sleep record included, and the new record is then
// stored in the emptied buffer.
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
  // The message counts 36 records, not 37: the record that caused the flush is not part of it.
  EXPECT_NE(raw.find("4: 36"), std::string::npos) << raw;
  EXPECT_NE(raw.find("1: 264"), std::string::npos) << raw;
  Run([&] {
    // 32 bytes are the 37th record alone, and the sleep buffer is empty although it was far from
    // full, which shows that one full buffer flushes the others too.
    EXPECT_EQ(manager().site_data().FetchSectionBuffer(3)->BufferUsed(), 32u);
    EXPECT_EQ(manager().site_data().FetchSectionBuffer(4)->BufferUsed(), 0u);
  });
  // A record of another size is no HRM record.
  Record(kSiteHrm, 1, 31);
  // Still 32 bytes, so the 31-byte record was refused and not appended.
  Run([&] { EXPECT_EQ(manager().site_data().FetchSectionBuffer(3)->BufferUsed(), 32u); });
}

// With streaming on, two records give two messages. The first is then peeled layer by layer: the
// Response by its schema, the opaque bytes without a schema to pin the field numbers, and again
// with the SiteData schema to pin the type name.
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
  // Copies just the used part of the fixed-size nanopb bytes field, so protoc sees the SiteData
  // and no padding.
  const std::vector<uint8_t> site(opaque.bytes, opaque.bytes + opaque.size);
  const std::string raw = fitness::testing::ProtocDecodeRaw(site);
  std::string payload;
  // protoc prints unprintable bytes as octal escapes: 0xAB is 171, which is 253 in octal, and it
  // appears once per byte of the 32-byte record.
  for (int i = 0; i < 32; ++i) payload += "\\253";
  EXPECT_NE(
      raw.find("1 {\n  1: 266\n  2: 3\n  3: 32\n  4: 1\n  5: 32\n  6: \"" + payload + "\"\n}"),
      std::string::npos)
      << raw;
  const std::string typed = fitness::testing::ProtocDecode(
      site, VEK_HEALTH_PROTO_DIR, "tarvix_site_data.proto", "tarvix.SiteData");
  EXPECT_NE(typed.find("record_type: SITE_REC_TYPE_HRM"), std::string::npos) << typed;
}

// Two ways to end up with no data: a flush with empty buffers sends no empty message, and the
// utility switch stops recording even though the delivery mode still says batching.
TEST_F(SiteDataTest, UploadSwitchAndEmptyFlush) {
  Start();
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING);
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_FLUSH);  // nothing buffered
  EXPECT_TRUE(OpaqueMessages().empty());
  nanoapp_cli_util_TarvixNanoappRequest c = nanoapp_cli_util_TarvixNanoappRequest_init_zero;
  c.which_command = nanoapp_cli_util_TarvixNanoappRequest_opaque_data_enable_tag;
  // Turns the upload off while batching stays selected, so the empty buffer below is due to this
  // switch and not to the delivery mode.
  c.command.opaque_data_enable = {true, false};
  FromHost(kUtilityEndpoint, 1, Utility(c));
  Record(kSiteHrm, 1, 32);
  Run([&] { EXPECT_EQ(manager().site_data().FetchSectionBuffer(3)->BufferUsed(), 0u); });
}

// Sends two RR records that differ in their leading timestamp. The first, 100 seconds ahead, is
// stored; the second, thirty days ahead, is refused with a logged check.
TEST_F(SiteDataTest, AnRrRecordThirtyDaysOffTheClockIsDropped) {
  Start();
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING);
  std::vector<uint8_t> record(244, 0);
  uint32_t now_s = 0;
  // Taken from the manager's own clock, because OnSiteData() compares the record's time with
  // RealtimeMs() / 1000.
  Run([&] { now_s = static_cast<uint32_t>(manager().RealtimeMs() / 1000); });
  // Thirty days are 2,592,000 seconds. The manager's limit is inclusive, so a difference of
  // exactly that much is already too large.
  for (uint32_t t : {now_s + 100, now_s + 30u * 24 * 3600}) {
    std::memcpy(record.data(), &t, sizeof(t));
    Run([&] { library_.listener->OnSiteData(kSiteHrvFeatures, record.data(), record.size()); });
  }
  // 244 bytes are one record, so of the two just the first was kept.
  Run([&] { EXPECT_EQ(manager().site_data().FetchSectionBuffer(5)->BufferUsed(), 244u); });
  EXPECT_TRUE(logs_.Contains("Check failed: llabs(timestamp_diff_second)"));
}

// The window's first four bytes are its start time. A start not seen before pushes the buffered
// HRM record out; a repeated start does not. The window message that the manager sends by itself
// carries body response data, so OpaqueMessages() does not count it.
TEST_F(SiteDataTest, NewStressWindowFlushesWhatCameBefore) {
  Start();
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING);
  Record(kSiteHrm, 1, 32);
  Record(kSiteMsaWindow, 5, 11);  // start 0x05050505: new
  EXPECT_EQ(OpaqueMessages().size(), 1u);
  Record(kSiteMsaWindow, 5, 11);  // same start: no flush
  EXPECT_EQ(OpaqueMessages().size(), 1u);
}

// The SiteData sections' payloads of an opaque response, read by hand:
// Response 3 (TimestampedData) 3 (OpaqueData) 1 (bytes) holds the SiteData,
// whose 1 (SiteSection) 6 holds the payload.
std::vector<uint8_t> Field(const std::vector<uint8_t>& m, uint32_t field, size_t nth = 0) {
  size_t i = 0;
  // Reads a protobuf varint at `i` and moves past it: seven bits per byte, lowest group first, the
  // top bit meaning more follow. The bytes 0x8A 0x02 give 10 + (2 << 7) = 266.
  auto varint = [&] {
    uint64_t v = 0;
    for (int shift = 0; i < m.size(); shift += 7) {
      const uint8_t b = m[i++];
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    return v;
  };
  while (i < m.size()) {
    const uint64_t tag = varint();
    // Wire type 0 has a bare varint as its value, which is read and discarded. Whatever else comes
    // is taken as length-delimited, so the walk suits messages without fixed32 or fixed64 fields.
    if ((tag & 7) == 0) {
      varint();
      continue;
    }
    const size_t n = static_cast<size_t>(varint());
    // The && evaluates nth-- for matching fields alone, so it counts occurrences of this field:
    // nth 1 drops to 0 at the first match and returns the second.
    if ((tag >> 3) == field && nth-- == 0) return {m.begin() + i, m.begin() + i + n};
    i += n;
  }
  // An absent field gives an empty vector, so nested calls such as those in SiteDataOf() also end
  // in an empty one instead of failing midway.
  return {};
}
std::vector<uint8_t> SiteDataOf(const std::vector<uint8_t>& response) {
  return Field(Field(Field(response, 3), 3), 1);
}

// The search resumes one character after the last hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Lays out a 41-byte feature: time in bytes 0-7, thirty coefficients in 8-37 rising by one from
// the first, and three signed means in 38-40. With a first coefficient of 7 the last one is 7 + 29
// = 36.
std::vector<uint8_t> MicroMotionFeature(uint64_t time_ns, uint8_t first_coefficient, int8_t x) {
  std::vector<uint8_t> f(41, 0);
  std::memcpy(f.data(), &time_ns, sizeof(time_ns));
  for (int i = 0; i < 30; ++i) f[8 + i] = static_cast<uint8_t>(first_coefficient + i);
  f[38] = static_cast<uint8_t>(x);
  f[39] = 2;
  f[40] = 0x80;  // -128
  return f;
}

// Follows one feature through two encodings: the SiteData section around it and the
// MicroMotionPacket in that section's payload. The negative means check that signs survive both.
TEST_F(SiteDataTest, StreamedMicroMotionFeatureIsOneSectionOfItsOwnThatProtocReads) {
  Start();
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STREAMING);
  Record(kSiteMicroMotion, MicroMotionFeature(123456789012ull, 7, -3));
  const auto messages = OpaqueMessages();
  ASSERT_EQ(messages.size(), 1u);
  const std::vector<uint8_t> site = SiteDataOf(messages[0]);
  const std::string typed = fitness::testing::ProtocDecode(
      site, VEK_HEALTH_PROTO_DIR, "tarvix_site_data.proto", "tarvix.SiteData");
  EXPECT_NE(typed.find("record_type: SITE_REC_TYPE_MICRO_MOTION"), std::string::npos) << typed;
  EXPECT_EQ(Count(typed, "section {"), 1u) << typed;
  const std::vector<uint8_t> packet = Field(Field(site, 1), 6);
  // The section's declared size has to match the payload that was really extracted.
  EXPECT_NE(typed.find("size: " + std::to_string(packet.size())), std::string::npos) << typed;
  const std::string data = fitness::testing::ProtocDecode(
      packet, VEK_HEALTH_PROTO_DIR, "hsvq_hal_oem_micro_motion_data.proto",
      "hsvq_hal.oem.micro_motion_data.MicroMotionPacket");
  EXPECT_NE(data.find("timestamp_nanos: 123456789012"), std::string::npos) << data;
  EXPECT_EQ(Count(data, "sleep_coefficient: "), 30u) << data;
  // The newline pins the value to exactly 7, not a number that merely begins with 7.
  EXPECT_NE(data.find("sleep_coefficient: 7\n"), std::string::npos) << data;
  EXPECT_NE(data.find("sleep_coefficient: 36"), std::string::npos) << data;
  EXPECT_NE(data.find("mean_x: -3"), std::string::npos) << data;
  EXPECT_NE(data.find("mean_y: 2"), std::string::npos) << data;
  EXPECT_NE(data.find("mean_z: -128"), std::string::npos) << data;
  // A record of another size is no feature.
  Record(kSiteMicroMotion, std::vector<uint8_t>(40, 1));
  EXPECT_EQ(OpaqueMessages().size(), 1u);
}

// Sends 100 features, enough to fill the queue and at least one packet, then flushes and counts
// the features over all messages. A total of exactly 100 shows that none was lost or sent twice
// while moving from queue to packet.
TEST_F(SiteDataTest, BatchedMicroMotionFillsPacketsAndLosesNoFeature) {
  Start();
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING);
  Record(kSiteHrm, 1, 32);
  constexpr int kFeatures = 100;
  for (int i = 0; i < kFeatures; ++i) {
    Record(kSiteMicroMotion, MicroMotionFeature(1'000'000'000ull * 30 * (i + 1), 200, -100));
  }
  // The queue moved into the packet when full; a packet that filled went
  // out on its own.
  const size_t before_flush = OpaqueMessages().size();
  EXPECT_GE(before_flush, 1u);
  Run([&] {
    EXPECT_LT(manager().site_data().micro_motion().queued(),
              MicroMotionSiteProvider::kQueueCapacity);
  });
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_FLUSH);
  const auto messages = OpaqueMessages();
  // The flush has to add messages, since the HRM record and the features not yet sent are still
  // waiting.
  ASSERT_GT(messages.size(), before_flush);
  size_t features = 0;
  size_t hrm_sections = 0;
  for (const auto& m : messages) {
    const std::vector<uint8_t> site = SiteDataOf(m);
    ASSERT_LE(site.size(), MicroMotionEncoder::kSiteDataBytes);
    const std::string typed = fitness::testing::ProtocDecode(
        site, VEK_HEALTH_PROTO_DIR, "tarvix_site_data.proto", "tarvix.SiteData");
    // The HRM record travels in a message without micro-motion data here, so it is counted and not
    // decoded as a packet.
    if (typed.find("SITE_REC_TYPE_HRM") != std::string::npos) {
      ++hrm_sections;
      continue;
    }
    const std::string data = fitness::testing::ProtocDecode(
        Field(Field(site, 1), 6), VEK_HEALTH_PROTO_DIR, "hsvq_hal_oem_micro_motion_data.proto",
        "hsvq_hal.oem.micro_motion_data.MicroMotionPacket");
    // A feature carries one timestamp, which makes the timestamps a count of features.
    features += Count(data, "timestamp_nanos: ");
  }
  EXPECT_EQ(features, static_cast<size_t>(kFeatures));
  EXPECT_EQ(hrm_sections, 1u);
  Run([&] { EXPECT_EQ(manager().site_data().micro_motion().queued(), 0u); });
}

// Checks the second route some site records take: besides being buffered, a swim lap and an EDA
// minute become firmware events, stamped with the event clock and not with a time from the record.
TEST_F(SiteDataTest, SwimLapsAndEdaMinutesArePublishedAsFirmwareEvents) {
  using vek::mf_services::event_publisher::CedaMinuteRecordEvent;
  using vek::mf_services::event_publisher::SwimLapSampleEvent;
  Start();
  // Delivery off: neither buffered nor published.
  const std::vector<uint8_t> lap = {0x10, 0x20, 0x30, 0x40, 0x2A, 0x00, 17, 3, 1};
  Record(kSiteSwimLap, lap);
  EXPECT_TRUE(events_.events.empty());
  Deliver(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING);
  events_.now_ticks = 5 * 32768;
  Record(kSiteSwimLap, lap);
  std::vector<uint8_t> minute(17, 0);
  // Four 16-bit values of both signs, placed at offset 4 of the 17-byte minute record, so a lost
  // sign or a shifted offset would show in the event.
  const int16_t measurements[4] = {1234, -56, 789, -1};
  std::memcpy(minute.data() + 4, measurements, sizeof(measurements));
  minute[12] = 1;
  Record(kSiteCedaMinute, minute);
  const auto laps = events_.Of<SwimLapSampleEvent>();
  ASSERT_EQ(laps.size(), 1u);
  EXPECT_EQ(laps[0].timestamp, 5u * 32768);
  // The lap's first four bytes 10 20 30 40 read as a little-endian number.
  EXPECT_EQ(laps[0].first, 0x40302010u);
  // Duration 42 s, 17 strokes, stroke type 3: what the swim-lap logger reads.
  EXPECT_EQ(laps[0].second & 0xFFFF, 42u);
  // The second word packs three values: 42 | 17 << 16 | 3 << 24, which is 0x0311002A.
  EXPECT_EQ((laps[0].second >> 16) & 0xFF, 17u);
  EXPECT_EQ(laps[0].second >> 24, 3u);
  EXPECT_EQ(laps[0].third, 1u);
  // The buffered lap has the stroke bytes cleared.
  Run([&] {
    const auto contents = manager().site_data().FetchSectionBuffer(2)->BufferContents();
    ASSERT_EQ(contents.size(), 9u);
    // Bytes 6 and 7 held 17 and 3. The event above carries both, while the stored copy has zeros
    // there and keeps byte 8.
    EXPECT_EQ(contents[6], 0);
    EXPECT_EQ(contents[7], 0);
    EXPECT_EQ(contents[8], 1);
  });
  const auto minutes = events_.Of<CedaMinuteRecordEvent>();
  ASSERT_EQ(minutes.size(), 1u);
  EXPECT_EQ(minutes[0].timestamp, 5u * 32768);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(static_cast<int16_t>(minutes[0].measurements[i]), measurements[i]) << i;
  }
}

}  // namespace
}  // namespace chre::tarvix
