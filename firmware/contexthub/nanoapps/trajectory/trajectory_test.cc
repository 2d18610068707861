// The trajectory nanoapp on the nanoapp harness over the processor's
// stand-in: host commands as the host encodes them, what reaches the host
// as protoc reads it, fixes and the lock monitor on the virtual clock.

#include <cstring>
#include <string>

#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "fitness_doubles/trajectory_processor_double.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "hsvq_hal_oem_trajectory.pb.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"
#include "trajectory/trajectory_app.h"

namespace {

using chre::trajectory::OperatingState;
using chre::trajectory::TrajectoryApp;
using nanoapp_test::Harness;

// Drives the nanoapp from outside and checks it from both ends: requests and fixes go in through
// the harness, then the tests read the host messages and the manager's own state and counters.
// Most tests reach Active through StartActive, which sends a request and then answers the location
// session it opens. In these tests delivery 1 streams, 2 batches, 3 flushes, 4 stops and 5 pauses.
// Timed behaviour is reached by moving the harness clock, not by waiting.
constexpr uint16_t kEndpoint = 0x0077;

// Encodes with nanopb into a spare buffer and then cuts it to the bytes written, because leftover
// zero bytes would be read as part of the message. Since has_request_id is set, an id of 0 is
// still written as a field, which the dropped-request test needs.
std::vector<uint8_t> Command(uint64_t request_id, int delivery) {
  hsvq_hal_oem_trajectory_Request request = hsvq_hal_oem_trajectory_Request_init_zero;
  request.has_request_id = true;
  request.request_id = request_id;
  request.has_request_data = true;
  request.request_data.has_delivery_type = true;
  request.request_data.delivery_type = static_cast<hsvq_hal_DataDeliveryType>(delivery);
  std::vector<uint8_t> bytes(64);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&stream, hsvq_hal_oem_trajectory_Request_fields, &request));
  bytes.resize(stream.bytes_written);
  return bytes;
}

// The locations of a Response.
size_t CountLocations(const std::vector<uint8_t>& bytes) {
  size_t count = 0;
  pb_istream_t stream = pb_istream_from_buffer(bytes.data(), bytes.size());
  uint32_t tag;
  pb_wire_type_t wire_type;
  bool eof;
  // Ends at the end of the input and also on a tag that cannot be read, so a damaged message gives
  // a lower count rather than an error.
  while (pb_decode_tag(&stream, &wire_type, &tag, &eof)) {
    if (tag == 3) ++count;
    // The value has to be consumed to reach the next tag. A nested location is skipped whole, so a
    // field 3 inside it is not counted.
    if (!pb_skip_field(&stream, wire_type)) break;
  }
  return count;
}

class TrajectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance_ = harness_.Start(app_);
    // A fatal failure in SetUp keeps the test body from running, so tests can rely on a started
    // app and on manager().
    ASSERT_NE(instance_, 0);
  }
  void Send(uint64_t id, int delivery) {
    harness_.SendFromHost(fitness::kTrajectoryAppId, 1, kEndpoint, Command(id, delivery));
  }
  // The location provider ends the pending start or stop: in the requested
  // state for a success, in the other one for a failure. The GNSS manager
  // answers the nanoapp.
  void SessionResult(uint8_t request_type, bool success) {
    // The argument is the state the provider ends in: a start that succeeds and a stop that fails
    // give true, a start that fails and a stop that succeeds give false.
    harness_.AnswerGnssLocation((request_type == fitness::kGnssRequestLocationSessionStart) ==
                                success);
  }
  // Takes request id 1 and checks both steps: the request alone only gets to Starting, and the
  // session answer makes it Active. The ASSERT leaves this helper, not the calling test.
  void StartActive(int delivery) {
    Send(1, delivery);
    EXPECT_EQ(manager().state(), OperatingState::kStarting);
    SessionResult(fitness::kGnssRequestLocationSessionStart, true);
    ASSERT_EQ(manager().state(), OperatingState::kActive);
  }
  void Fix(int i) {
    nanoapp_test::GnssLocation fix{};
    // The stamp comes from i, not from the harness clock, so fixes posted at the same moment still
    // lie one second apart.
    fix.timestamp_ms = 1'700'000'000'000 + 1000 * static_cast<uint64_t>(i);
    fix.latitude_deg_e7 = 473'000'000 + 100 * i;
    fix.longitude_deg_e7 = 85'000'000;
    fix.altitude = 400;
    fix.bearing = 90;
    fix.accuracy = 4.5f;
    fix.source = 7;
    harness_.PostEvent(instance_, fitness::kEventGnssLocation, nanoapp_test::GnssFix(fix));
  }
  chre::trajectory::TrajectoryAppManager& manager() { return *TrajectoryApp::manager(); }
  // Returns a copy, so a test has to call it again after each step to see newer messages.
  std::vector<nanoapp_test::SentHostMessage> Messages() const { return harness_.host_messages(); }
  std::string Decode(const std::vector<uint8_t>& bytes) {
    return fitness::testing::ProtocDecode(bytes, PROTO_DIR, "hsvq_hal_oem_trajectory.proto",
                                          "hsvq_hal.oem.trajectory.Response");
  }

  Harness harness_;
  // Declared before app_, which takes it by reference or pointer-like use at construction and is
  // destroyed first.
  fitness::doubles::TrajectoryProcessorDouble processor_;
  fitness::testing::Testable<TrajectoryApp> app_{processor_};
  uint16_t instance_ = 0;
};

TEST_F(TrajectoryTest, TheFirstFixIsSentAtOnceInBatchModeThenFixesAreBatched) {
  // The raw fix has latitude 473000000, so 473000005 in the message shows that the processor's
  // output is sent, not its input.
  processor_.latitude_offset_e7 = 5;
  StartActive(2);
  Fix(0);
  auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message_type, 2u);
  EXPECT_EQ(messages[0].host_endpoint, kEndpoint);
  const std::string text = Decode(messages[0].bytes);
  EXPECT_NE(text.find("utc_time_ns: 1700000000000000000"), std::string::npos) << text;
  EXPECT_NE(text.find("latitude_deg_e7: 473000005"), std::string::npos) << text;  // smoothed
  EXPECT_NE(text.find("altitude_m: 400"), std::string::npos) << text;
  // The fix class byte as it came: 7 is none of the enumeration's values,
  // so protoc shows it by field number.
  EXPECT_NE(text.find("12: 7"), std::string::npos) << text;
  EXPECT_FALSE(fitness::testing::ProtocDecodeRaw(messages[0].bytes).empty());

  for (int i = 1; i <= 10; ++i) Fix(i);
  EXPECT_EQ(Messages().size(), 1u);  // batching
  // Fix 0 has already gone out alone, so only fixes 1 to 10 wait in the queue.
  EXPECT_EQ(manager().batch().queued(), 10u);
  Send(2, 3);  // flush: locations, then the acknowledgement
  messages = Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(CountLocations(messages[1].bytes), 10u);
  // Comparing the whole text also shows that the acknowledgement carries no locations.
  EXPECT_EQ(Decode(messages[2].bytes), "request_id: 2\n");
}

TEST_F(TrajectoryTest, StreamingSendsEveryFix) {
  StartActive(1);
  for (int i = 0; i < 3; ++i) Fix(i);
  EXPECT_EQ(Messages().size(), 3u);
  EXPECT_EQ(manager().batch().queued(), 0u);
}

TEST_F(TrajectoryTest, AFullQueueIsFlushedAndAWideMessageSplits) {
  StartActive(2);
  harness_.SetHostLinkDown(true);  // the first fix's flush is refused
  Fix(0);
  harness_.SetHostLinkDown(false);
  // Fix 0 is used up here, so exactly the 360 fixes that follow must arrive below.
  EXPECT_EQ(manager().batch().lost_elements(), 1u);
  for (int i = 1; i <= 360; ++i) Fix(i);
  size_t locations = 0;
  for (const auto& message : Messages()) {
    EXPECT_LE(message.bytes.size(), 4000u);
    locations += CountLocations(message.bytes);
  }
  // No flush was requested, so the full sum means that filling the queue sent everything and the
  // last fix left nothing waiting.
  EXPECT_EQ(locations, 360u);
  EXPECT_GT(Messages().size(), 1u);  // 360 locations do not fit in one message
}

TEST_F(TrajectoryTest, LocationsInARefusedMessageAreLostAndCounted) {
  StartActive(2);
  // Sent while the link is up, so it is not among the five lost elements.
  Fix(0);
  for (int i = 1; i <= 5; ++i) Fix(i);
  harness_.SetHostLinkDown(true);
  Send(3, 3);  // flush refused; the acknowledgement too
  harness_.SetHostLinkDown(false);
  EXPECT_EQ(manager().batch().lost_elements(), 5u);
  // A refused flush still empties the queue: the locations are counted as lost, not kept for
  // another try.
  EXPECT_EQ(manager().batch().queued(), 0u);
  const std::string dump = fitness::testing::DebugDump(harness_);
  EXPECT_NE(dump.find("lost elements (refused messages) 5"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Operating State Active"), std::string::npos) << dump;
}

TEST_F(TrajectoryTest, TwentySecondsWithoutAFixSendTheLossNotice) {
  StartActive(2);
  Fix(0);
  // Removes the message of fix 0, so that the next checks see only what the passing time produces.
  harness_.ClearHostMessages();
  // Stops 10 ms short of the limit; the next step of 20 ms ends at 20,010 ms, just past it.
  harness_.AdvanceBy(std::chrono::milliseconds(19'990));
  EXPECT_TRUE(Messages().empty());
  harness_.AdvanceBy(std::chrono::milliseconds(20));
  auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  // 0x12 is field 2 with a length-delimited value and 0x00 is its length: the notice is an empty
  // submessage.
  EXPECT_EQ(messages[0].bytes, (std::vector<uint8_t>{0x12, 0x00}));
  EXPECT_EQ(Decode(messages[0].bytes), "gnss_loss {\n}\n");
  EXPECT_EQ(manager().lock_monitor().state(), chre::trajectory::GnssLockMonitor::kLost);
  Fix(1);  // lock again
  EXPECT_EQ(manager().lock_monitor().state(), chre::trajectory::GnssLockMonitor::kLocked);
}

TEST_F(TrajectoryTest, AFlushOfAnEmptyQueueIsAcknowledged) {
  // No session was started, so the acknowledgement depends neither on the Active state nor on
  // queued fixes.
  Send(11, 3);
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(Decode(messages[0].bytes), "request_id: 11\n");
}

TEST_F(TrajectoryTest, RequestIdZeroAndBrokenRequestsAreDropped) {
  pw::log_host::ScopedCapture logs;
  Send(0, 3);
  EXPECT_TRUE(logs.Contains("HAL request Id 0 - Dropping!"));
  // The bytes announce a five-byte field 2 and then end, so decoding runs out of input.
  harness_.SendFromHost(fitness::kTrajectoryAppId, 1, kEndpoint, std::vector<uint8_t>{0x12, 0x05});
  EXPECT_TRUE(logs.Contains("Failed to decode request_msg"));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(TrajectoryTest, PauseOnlyWhenActiveAndStreamResumesWithAProcessorReset) {
  Send(1, 5);  // pause while not active
  EXPECT_EQ(manager().state(), OperatingState::kUndefined);
  StartActive(2);
  Fix(0);
  Send(2, 5);
  EXPECT_EQ(manager().state(), OperatingState::kPaused);
  EXPECT_EQ(manager().batch().state(), chre::trajectory::gnssbatch::kPaused);
  // Taken just before resuming, so that resets made during the start do not count.
  const size_t resets = processor_.resets;
  Send(3, 1);
  // Resuming from a pause needs no session answer, unlike the first start and the stop below.
  EXPECT_EQ(manager().state(), OperatingState::kActive);
  EXPECT_TRUE(manager().streaming());
  EXPECT_EQ(processor_.resets, resets + 1);
  Send(4, 4);
  EXPECT_EQ(manager().state(), OperatingState::kStopping);
  SessionResult(fitness::kGnssRequestLocationSessionStop, true);
  EXPECT_EQ(manager().state(), OperatingState::kStopped);
}

TEST_F(TrajectoryTest, FailedSessionStartsAreRetriedEverySecondWhileStarting) {
  Send(1, 2);
  SessionResult(fitness::kGnssRequestLocationSessionStart, false);
  EXPECT_EQ(manager().retry_count(), 1u);
  // The first start is already in this list, so the retry has to show as exactly one more entry.
  const size_t starts_before = harness_.GnssLocationStartsMs().size();
  // Just past the one-second retry interval.
  harness_.AdvanceBy(std::chrono::milliseconds(1010));
  EXPECT_EQ(harness_.GnssLocationStartsMs().size(), starts_before + 1);
}

}  // namespace
