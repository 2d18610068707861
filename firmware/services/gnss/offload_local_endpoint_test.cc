// The offload local endpoint: what each member of a received wrapper leaves
// as the latest location, C/N0 value or response, which type its client is
// told to post, and that undecodable payloads change nothing.

#include "vek/gnss/offload_local_endpoint.h"

#include <cstring>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/offload_wire.h"
#include "vek/gnss/location_message_types.h"

namespace vek::gnss::offload {
namespace {

using ::testing::ElementsAre;
using testing::Encode;
using ::testing::IsEmpty;
using testing::Wrapper;

// Keeps the posted types in order, repeats included, so a test can see both which type was
// announced and how often.
class RecordingClient final : public OffloadLocalEndpoint::Client {
 public:
  void NotifyMessageReceived(uint16_t type) override { types.push_back(type); }
  std::vector<uint16_t> types;
};

class EndpointFixture : public ::testing::Test {
 protected:
  EndpointFixture() { endpoint_.set_client(&client_); }
  // Sends a wrapper through the real encoding, so the tests cover the decoder as well as the case
  // it leads to. The encoded bytes sit in a local because HandlePayload gets only a view of them.
  pw::Status Receive(const Wrapper& wrapper) {
    const std::vector<uint8_t> bytes = Encode(wrapper);
    return endpoint_.HandlePayload(pw::as_bytes(pw::span(bytes)));
  }

  RecordingClient client_;
  OffloadLocalEndpoint endpoint_{kLocalEndpointId, kLocalEndpointIdStr, kCompanionPackageName,
                                 "0123456789abcdef0123456789abcdef01234567"};
};

TEST_F(EndpointFixture, ALocationBecomesTheLatestEvent) {
  ASSERT_EQ(Receive(testing::LocationMessage(1700000000123456789, 473977000, 85456000, 4.5f)),
            pw::OkStatus());
  const chreGnssLocationEvent& event = endpoint_.latest_location();
  // The nanosecond time is cut to milliseconds, not rounded: the trailing 456789 ns are dropped.
  EXPECT_EQ(event.timestamp, 1700000000123u);
  EXPECT_EQ(event.latitude_deg_e7, 473977000);
  EXPECT_EQ(event.longitude_deg_e7, 85456000);
  EXPECT_FLOAT_EQ(event.accuracy, 4.5f);
  EXPECT_EQ(event.flags, 0x13);  // position, altitude, horizontal accuracy
  EXPECT_EQ(event.reserved[0], 0);
  EXPECT_THAT(client_.types,
              ElementsAre(ToUint(LocationMessageType::kLocationEventOffloadLocation)));
}

TEST_F(EndpointFixture, ALatitudeWithoutLongitudeGivesNoPosition) {
  // The message starts out complete; clearing the has_ flags afterwards leaves the values in the
  // struct but keeps them from being sent.
  Wrapper wrapper = testing::LocationMessage(0, 473977000, 85456000, 3.0f);
  wrapper.message.gnss_location.has_longitude_e7 = false;
  wrapper.message.gnss_location.has_utc_time_ns = false;
  ASSERT_EQ(Receive(wrapper), pw::OkStatus());
  const chreGnssLocationEvent& event = endpoint_.latest_location();
  EXPECT_EQ(event.latitude_deg_e7, 0);
  EXPECT_EQ(event.longitude_deg_e7, 0);
  // Bit 0 is the position flag. It must be clear, or a reader would take the two zeros for a real
  // place.
  EXPECT_EQ(event.flags & 1u, 0u);
  EXPECT_EQ(event.timestamp, 0u);
}

TEST_F(EndpointFixture, ACn0WithoutItsValueDeliversZero) {
  // A first message with 33.5 makes the second check meaningful: the 0 expected later can only
  // come from overwriting, not from the initial state.
  ASSERT_EQ(Receive(testing::Cn0Message(5000000000, 33.5f)), pw::OkStatus());
  EXPECT_FLOAT_EQ(endpoint_.latest_cn0_dbhz(), 33.5f);
  Wrapper wrapper = testing::Cn0Message(6000000000, 0.0f);
  wrapper.message.gnss_cn0.has_cn0_dbhz = false;
  ASSERT_EQ(Receive(wrapper), pw::OkStatus());
  EXPECT_EQ(endpoint_.latest_cn0_time_ns(), 6000000000);
  EXPECT_FLOAT_EQ(endpoint_.latest_cn0_dbhz(), 0.0f);
  const uint16_t data = ToUint(LocationMessageType::kLocationEventOffloadData);
  // The message without a value is announced too, so the client hears of both.
  EXPECT_THAT(client_.types, ElementsAre(data, data));
}

// The helper's arguments are request type, data type, request id and status. Data type 1 goes to
// the location response; 3, 2 and later 4 go to the measurement response.
TEST_F(EndpointFixture, ResponsesGoToTheirStream) {
  ASSERT_EQ(Receive(testing::ResponseMessage(1, 1, 7, 1)), pw::OkStatus());
  ASSERT_EQ(Receive(testing::ResponseMessage(1, 3, 8, 2)), pw::OkStatus());
  ASSERT_EQ(Receive(testing::ResponseMessage(2, 2, 9, 1)), pw::OkStatus());
  // Still id 7 after two more responses, which shows that the other data types do not touch the
  // location slot.
  EXPECT_EQ(endpoint_.location_response().request_id, 7u);
  EXPECT_EQ(endpoint_.location_response().status, 1);
  // Data type 2 is kept as received in the measurement response.
  EXPECT_EQ(endpoint_.measurement_response().data_type, 2u);
  // Id 9 has replaced id 8, since the slot holds just the latest response.
  EXPECT_EQ(endpoint_.measurement_response().request_id, 9u);
  // Values the schema does not name are kept as numbers.
  ASSERT_EQ(Receive(testing::ResponseMessage(9, 4, 10, 1)), pw::OkStatus());
  // Neither 9 as a request type nor 4 as a data type has a name, yet both survive decoding and
  // storing unchanged.
  EXPECT_EQ(endpoint_.measurement_response().request_type, 9u);
  EXPECT_EQ(endpoint_.measurement_response().data_type, 4u);
  const uint16_t response = ToUint(LocationMessageType::kLocationEventOffloadResponse);
  const uint16_t data_response = ToUint(LocationMessageType::kLocationEventOffloadDataResponse);
  // The first response alone posts the location type; the other three share the data type.
  EXPECT_THAT(client_.types, ElementsAre(response, data_response, data_response, data_response));
}

TEST_F(EndpointFixture, RequestsAndMeasurementsAreOnlyLogged) {
  Wrapper start = gnss_offload_offload_location_MessageWrapper_init_zero;
  // Setting the tag is enough to select the member; its fields all stay at zero.
  start.which_message = gnss_offload_offload_location_MessageWrapper_request_start_tag;
  Wrapper measurements = gnss_offload_offload_location_MessageWrapper_init_zero;
  measurements.which_message = gnss_offload_offload_location_MessageWrapper_gnss_measurements_tag;
  EXPECT_EQ(Receive(start), pw::OkStatus());
  EXPECT_EQ(Receive(measurements), pw::OkStatus());
  EXPECT_THAT(client_.types, IsEmpty());
}

// A clock and bias from the phone whose difference leaves 64 bits log no time.
TEST_F(EndpointFixture, MeasurementTimesBeyondSixtyFourBitsLogNoTime) {
  Wrapper measurements = gnss_offload_offload_location_MessageWrapper_init_zero;
  measurements.which_message = gnss_offload_offload_location_MessageWrapper_gnss_measurements_tag;
  auto& in = measurements.message.gnss_measurements;
  in.has_clock_time_ns = in.has_full_bias_ns = true;
  // The difference is (INT64_MAX - 10) - (-INT64_MAX + 10) = 2 * INT64_MAX - 20, far above the
  // 64-bit range, so the first of the two overflow checks fires.
  in.clock_time_ns = INT64_MAX - 10;
  in.full_bias_ns = -INT64_MAX + 10;
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(Receive(measurements), pw::OkStatus());
  // The status is OK even though no time could be computed, so the log text is the only place
  // where the fallback to 0 shows.
  EXPECT_TRUE(log.Contains("Type: GNSS Measurements (5), Timestamp UTC (s): 0")) << log.Text();
  EXPECT_THAT(client_.types, IsEmpty());
}

TEST_F(EndpointFixture, APayloadThatIsNoWrapperChangesNothing) {
  // A valid location comes first, so that "unchanged" is compared with real contents and not with
  // a blank event.
  ASSERT_EQ(Receive(testing::LocationMessage(1000000000, 1, 2, 3.0f)), pw::OkStatus());
  // Drops the notification of that first location; any entry found at the end then comes from a
  // refused payload.
  client_.types.clear();
  const chreGnssLocationEvent before = endpoint_.latest_location();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The cases reach Unknown in different ways: bytes the decoder rejects, and bytes it accepts but
  // that set no known member, such as the empty wrapper.
  const Case cases[] = {
      {"truncated varint", {0x22, 0x05, 0x08, 0xFF}},
      {"wrong wire type for a member", {0x25, 0x00, 0x00, 0x00, 0x00}},
      {"empty wrapper", {}},
      {"unknown member only", {0x38, 0x01}},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure message, since all cases share one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(endpoint_.HandlePayload(pw::as_bytes(pw::span(c.bytes))), pw::Status::Unknown());
  }
  // Compares all bytes of the event once after the loop, so a change made by any of the cases
  // shows.
  EXPECT_EQ(std::memcmp(&before, &endpoint_.latest_location(), sizeof(before)), 0);
  EXPECT_THAT(client_.types, IsEmpty());
}

TEST(OffloadTextsTest, RequestAndDataTypeTexts) {
  EXPECT_STREQ(RequestTypeString(2), "Stop");
  // Called with one argument, the function falls back to its default text; GnssDataTypeString has
  // no such parameter and gives an empty string.
  EXPECT_STREQ(RequestTypeString(3), "UNKNOWN");
  EXPECT_STREQ(GnssDataTypeString(3), "C/N0");
  EXPECT_STREQ(GnssDataTypeString(4), "");
}

}  // namespace
}  // namespace vek::gnss::offload
