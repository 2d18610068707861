// The GNSS test nanoapp on the nanoapp harness: host requests, and the fixes
// and measurement reports it forwards, read back with nanopb's decoder.

#include <cstring>
#include <string>
#include <vector>

#include "chre.h"
#include "chre_data_collection.pb.h"
#include "gnss_test/gnss_report.h"
#include "gnss_test/gnss_test_app.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_decode.h"
#include "pw_log/host_sink.h"

namespace {

namespace report = vek::nanoapps::gnss_test;
using chre::GnssTestApp;
using nanoapp_test::Harness;
using Update = chre_test::LocationProviderDouble::Update;
using vek::gnss::Subscription;

constexpr uint16_t kEndpoint = 0x0042;

// Field numbers of one encoded message and how often each appears.
std::vector<uint32_t> FieldNumbers(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> fields;
  pb_istream_t stream = pb_istream_from_buffer(bytes.data(), bytes.size());
  uint32_t tag;
  pb_wire_type_t wire_type;
  bool eof;
  // pb_decode_tag returns false at the end of the stream and on a bad tag, so the loop ends either
  // way. A repeated field is listed once per entry, in stream order.
  while (pb_decode_tag(&stream, &wire_type, &tag, &eof)) {
    fields.push_back(tag);
    if (!pb_skip_field(&stream, wire_type)) break;
  }
  return fields;
}

// The values probe the conversions: a state with its top bit set, a negative time offset, and a
// multipath indicator of -1 that has to come back as 255.
chreGnssMeasurement Measurement(int16_t svid) {
  chreGnssMeasurement measurement{};
  measurement.time_offset_ns = -5;
  measurement.received_sv_time_in_ns = 123456789;
  measurement.c_n0_dbhz = 41.5f;
  measurement.state = 0x80000001u;
  measurement.accumulated_delta_range_state = 0xFFFF;
  measurement.svid = svid;
  measurement.constellation = 1;
  measurement.multipath_indicator = -1;
  return measurement;
}

// Runs a nanoapp built without an explicit location_at_start and gives the tests short ways to
// play the host and the GNSS source.
class GnssTestAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
    // Taken after the start, so blocks the nanoapp holds for its whole life do not count when a
    // test later compares for leaked reports.
    heap_blocks_ = Harness::LiveHeapBlocks();
  }

  // The payload is empty because the nanoapp looks only at the message type and the endpoint.
  void Request(uint32_t type, uint16_t endpoint = kEndpoint) {
    harness_.SendFromHost(GnssTestApp::kAppId, type, endpoint, std::vector<uint8_t>{});
  }

  void PostFix(const nanoapp_test::GnssLocation& fix) {
    harness_.PostEvent(instance_, CHRE_EVENT_GNSS_LOCATION, nanoapp_test::GnssFix(fix));
  }

  // The event is posted as raw bytes that include the pointer but not the records, so the vector
  // must live until the event has been handled. At most 255 measurements fit the 8-bit count.
  void PostData(const std::vector<chreGnssMeasurement>& measurements) {
    chreGnssDataEvent event{};
    event.version = 2;
    event.measurement_count = static_cast<uint8_t>(measurements.size());
    // Ends up in the report's flags field.
    event.reserved[0] = 7;
    event.clock.time_ns = 1000;
    event.clock.full_bias_ns = -2000;
    event.clock.flags = 3;
    // An empty list is posted with a null pointer, which exercises the encoder's null check.
    event.measurements = measurements.empty() ? nullptr : measurements.data();
    std::vector<uint8_t> bytes(sizeof(event));
    std::memcpy(bytes.data(), &event, sizeof(event));
    harness_.PostEvent(instance_, CHRE_EVENT_GNSS_DATA, bytes);
  }

  Harness harness_;
  GnssTestApp app_;
  uint16_t instance_ = 0;
  size_t heap_blocks_ = 0;
};

TEST_F(GnssTestAppTest, RequestsStartAndStopSessionsAndIgnoreOtherTypes) {
  // What the GNSS manager asks of each provider, which answers every request
  // (the first update is the manager's own "off" at start).
  const auto on = [](int64_t ms) { return Update{Subscription::kOn, ms * 4096 / 125}; };
  // The conversion above gives 1000 * 4096 / 125 = 32768 ticks for 1000 ms, the interval the
  // nanoapp is expected to ask for.
  const Update off{Subscription::kOff, 0};
  Request(GnssTestApp::kStartLocation);
  harness_.AnswerGnssLocation(true);
  // Comes from another endpoint on purpose: the check on host_endpoint() below fails if a stop
  // request takes it over.
  Request(GnssTestApp::kStopLocation, 0x0099);
  harness_.AnswerGnssLocation(false);
  Request(GnssTestApp::kStartMeasurement);
  harness_.AnswerGnssMeasurement(true);
  Request(GnssTestApp::kStopMeasurement);
  harness_.AnswerGnssMeasurement(false);
  // Types 3 and 6 are neither start nor stop requests, so they must change neither the sessions
  // nor the endpoint.
  Request(3, 0x0055);
  Request(6, 0x0055);
  EXPECT_EQ(harness_.gnss_location().Updates(), (std::vector<Update>{off, on(1000), off}));
  const auto measurement = harness_.gnss_measurement().Updates();
  // Entry 0 is the manager's own "off". The assertion guards the indexing that follows.
  ASSERT_EQ(measurement.size(), 3u);
  EXPECT_EQ(measurement[1].subscription, Subscription::kOn);
  EXPECT_EQ(measurement[1].ticks, on(1000).ticks);
  EXPECT_EQ(measurement[2].subscription, Subscription::kOff);
  // Only start requests choose the endpoint.
  EXPECT_EQ(app_.host_endpoint(), kEndpoint);
  EXPECT_TRUE(harness_.host_messages().empty());

  // The manager queues 8 transitions while the provider has not answered:
  // the ninth request is refused.
  pw::log_host::ScopedCapture log;
  // Starts and stops alternate, so each request is a real transition, and no answer is given in
  // between.
  for (int i = 0; i < 8; ++i)
    Request(i % 2 == 0 ? GnssTestApp::kStartMeasurement : GnssTestApp::kStopMeasurement);
  // The text is the common beginning of the start and the stop error, so it rules out both.
  EXPECT_FALSE(log.Contains("Error requesting GNSS measurement session"));
  Request(GnssTestApp::kStartMeasurement);
  EXPECT_TRUE(log.Contains("Error requesting GNSS measurement session start"));
}

TEST_F(GnssTestAppTest, AFixIsReportedInMillimetresAndNanosecondsToTheRequester) {
  pw::log_host::ScopedCapture log;
  Request(GnssTestApp::kStartLocation, CHRE_HOST_ENDPOINT_UNSPECIFIED);
  EXPECT_TRUE(log.Contains("Unspecified host endpoint. Responding on broadcast"));

  nanoapp_test::GnssLocation fix{};
  fix.timestamp_ms = 1'700'000'000'000ull;
  fix.latitude_deg_e7 = -473977000;
  fix.longitude_deg_e7 = 85456000;
  // Tells truncation from rounding: 3999.6 mm must be reported as 3999, not 4000.
  fix.accuracy = 3.9996f;
  fix.altitude_accuracy = 2.5f;
  fix.speed = 1.5f;
  fix.source = 4;
  PostFix(fix);

  ASSERT_EQ(harness_.host_messages().size(), 1u);
  const nanoapp_test::SentHostMessage& sent = harness_.host_messages()[0];
  EXPECT_EQ(sent.message_type, report::kLocationReportType);
  EXPECT_EQ(sent.host_endpoint, CHRE_HOST_ENDPOINT_BROADCAST);
  EXPECT_LE(sent.bytes.size(), report::kLocationReportSize);
  chre_data_collection_LatLngExtraElement decoded =
      chre_data_collection_LatLngExtraElement_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(sent.bytes.data(), sent.bytes.size());
  ASSERT_TRUE(pb_decode(&stream, chre_data_collection_LatLngExtraElement_fields, &decoded));
  EXPECT_EQ(decoded.horizontal_accuracy_mm, 3999);
  EXPECT_EQ(decoded.vertical_accuracy_mm, 2500);
  EXPECT_EQ(decoded.fix_time_ns, 1'700'000'000'000'000'000ll);
  EXPECT_EQ(decoded.latitude_deg_e7, -473977000);
  EXPECT_FLOAT_EQ(decoded.speed_mps, 1.5f);
  EXPECT_EQ(decoded.source, 4u);
  // Only presence is checked, since the value depends on the clock at the time of the call.
  EXPECT_TRUE(decoded.has_timestamp_ns);
  // Each field appears exactly once, including those this fix leaves unset, because the encoder
  // sets all the has_ flags.
  EXPECT_EQ(FieldNumbers(sent.bytes),
            (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Back at the starting count: the report's block was released after the send.
  EXPECT_EQ(Harness::LiveHeapBlocks(), heap_blocks_);
}

TEST_F(GnssTestAppTest, MeasurementReportsCarryEveryMeasurementInOrder) {
  Request(GnssTestApp::kStartMeasurement);
  // Posted first, so message 0 is the report without entries and message 1 the one with three.
  PostData({});
  const std::vector<chreGnssMeasurement> three = {Measurement(-3), Measurement(12),
                                                  Measurement(200)};
  PostData(three);

  ASSERT_EQ(harness_.host_messages().size(), 2u);
  const std::vector<uint8_t>& empty = harness_.host_messages()[0].bytes;
  EXPECT_EQ(harness_.host_messages()[0].message_type, report::kMeasurementReportType);
  // Without measurements field 4 is absent altogether, while the clock (3) and the flags (5) are
  // still there.
  EXPECT_EQ(FieldNumbers(empty), (std::vector<uint32_t>{1, 2, 3, 5}));
  EXPECT_LE(empty.size(), report::MeasurementReportSize(0));
  // Pins the size formula for an empty report, so a change to it shows up here.
  EXPECT_EQ(report::MeasurementReportSize(0), 174u);

  const std::vector<uint8_t>& full = harness_.host_messages()[1].bytes;
  EXPECT_EQ(FieldNumbers(full), (std::vector<uint32_t>{1, 2, 3, 4, 4, 4, 5}));
  EXPECT_LE(full.size(), report::MeasurementReportSize(3));
  // The satellite ids, in report order, with their signs.
  std::vector<int32_t> svids;
  // The entries are read by hand: pb_decode hands a callback field to a decode function, and here
  // the loop takes its place.
  pb_istream_t stream = pb_istream_from_buffer(full.data(), full.size());
  uint32_t tag;
  pb_wire_type_t wire_type;
  bool eof;
  while (pb_decode_tag(&stream, &wire_type, &tag, &eof)) {
    if (tag != 4) {
      ASSERT_TRUE(pb_skip_field(&stream, wire_type));
      continue;
    }
    chre_data_collection_GnssMeasurement measurement =
        chre_data_collection_GnssMeasurement_init_zero;
    pb_istream_t sub;
    // The substream ends where this entry ends, so pb_decode cannot run on into the next one.
    // Closing it moves the outer stream past the entry.
    ASSERT_TRUE(pb_make_string_substream(&stream, &sub));
    ASSERT_TRUE(pb_decode(&sub, chre_data_collection_GnssMeasurement_fields, &measurement));
    ASSERT_TRUE(pb_close_string_substream(&stream, &sub));
    svids.push_back(measurement.svid);
    // All 16 bits come back as 65535, not as -1.
    EXPECT_EQ(measurement.accumulated_delta_range_state, 0xFFFF);
    EXPECT_EQ(measurement.multipath_indicator, 0xFF);
    EXPECT_EQ(measurement.time_offset_ns, -5);
  }
  EXPECT_EQ(svids, (std::vector<int32_t>{-3, 12, 200}));
  EXPECT_EQ(Harness::LiveHeapBlocks(), heap_blocks_);
}

// Without a start request there is no endpoint to send to. A fix still leaves its log line, while
// a measurement report is dropped silently.
TEST_F(GnssTestAppTest, FixesBeforeAnyStartRequestAreOnlyLogged) {
  pw::log_host::ScopedCapture log;
  PostFix(nanoapp_test::GnssLocation{});
  PostData({});
  EXPECT_TRUE(harness_.host_messages().empty());
  EXPECT_TRUE(log.Contains("GNSS test nanoapp: location latitude_e7=0 longitude_e7=0"));
}

TEST_F(GnssTestAppTest, AReportWithoutHeapIsDropped) {
  Request(GnssTestApp::kStartLocation);
  pw::log_host::ScopedCapture log;
  // With 0 the very next allocation fails, which is the one for the report's buffer.
  Harness::FailHeapAfter(0);
  PostFix(nanoapp_test::GnssLocation{});
  // The failure is set on the class, not on this harness object, so it has to be lifted again.
  Harness::AllowHeap();
  EXPECT_TRUE(harness_.host_messages().empty());
  EXPECT_TRUE(log.Contains("Failed to allocate GNSS report"));
}

// An encoding that does not fit its buffer reports failure instead of the
// bytes written so far (the nanoapp then sends nothing).
TEST(GnssReportTest, AMessageThatDoesNotFitIsNotEncoded) {
  chreGnssLocationEvent fix{};
  fix.latitude_deg_e7 = -1;  // a ten-byte varint
  uint8_t small[16];
  // The latitude alone takes 11 bytes with its tag. The other 11 fields need at least two bytes
  // each, which cannot fit in the remaining 5.
  EXPECT_EQ(report::EncodeLocationReport(fix, -1, small, sizeof(small)), 0u);

  chreGnssDataEvent data{};
  const std::vector<chreGnssMeasurement> two = {Measurement(1), Measurement(2)};
  // Each measurement has 14 fields of at least two bytes, so two of them need 56 bytes or more and
  // overflow the 40 below.
  data.measurement_count = 2;
  std::vector<uint8_t> short_buffer(40);
  EXPECT_EQ(
      report::EncodeMeasurementReport(data, two.data(), short_buffer.data(), short_buffer.size()),
      0u);
}

// The worst case of every field fits the buffer sizes.
TEST(GnssReportTest, TheLargestEncodingsFitTheirBuffers) {
  chreGnssLocationEvent fix{};
  // The conversion to nanoseconds wraps this to -1'000'000, so the fix time is negative too.
  fix.timestamp = UINT64_MAX;
  fix.latitude_deg_e7 = INT32_MIN;
  fix.longitude_deg_e7 = INT32_MIN;
  // Takes the lower saturation branch and is encoded as INT32_MIN.
  fix.accuracy = -1e30f;
  fix.altitude_accuracy = -1e30f;
  fix.reserved[0] = 0xFF;
  uint8_t location[report::kLocationReportSize];
  EXPECT_NE(report::EncodeLocationReport(fix, INT64_MIN, location, sizeof(location)), 0u);

  chreGnssMeasurement worst;
  std::memset(&worst, 0xFF, sizeof(worst));
  worst.svid = -1;
  const std::vector<chreGnssMeasurement> many(10, worst);
  chreGnssDataEvent data;
  // This also fills the event's own pointer with ones. That does no harm here, as the encoder
  // reads the array passed beside the event.
  std::memset(&data, 0xFF, sizeof(data));
  // Must match the vector's length: the memset left 255, and the encoder would read past the ten
  // records.
  data.measurement_count = 10;
  std::vector<uint8_t> buffer(report::MeasurementReportSize(10));
  EXPECT_NE(report::EncodeMeasurementReport(data, many.data(), buffer.data(), buffer.size()), 0u);
}

}  // namespace
