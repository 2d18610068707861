// The offload data provider on the nanoapp harness: streaming requests
// against a wear-comms service double that reports ready or unavailable,
// uploads as protoc reads them, and the values other nanoapps post to it as
// the UI data service receives them.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "chre.h"
#include "fitness_common/distance_record.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "hmo/offload_update.h"
#include "nanoapp_test/harness.h"
#include "offload_data_provider/metrics_manager_record.h"
#include "offload_data_provider/offload_data_provider_app.h"
#include "pw_log/host_sink.h"

namespace {

namespace odp = chre::offload_data_provider;
namespace wc = vek::mf_services::wear_comms_offload;
namespace ui = vek::ui_data;
using hmo::CanonicalType;
using hmo::DataTypeDerivation;
using nanoapp_test::Harness;
using nanoapp_test::RecordingNanoapp;
using std::chrono::seconds;

// Stands in for the wear-comms service: registrations land in local and remote, outgoing messages
// in sent, and tests steer the outcome of each send through send_status. It raises no ready or
// unavailable event itself; tests post those with WearComms().
class FakeWearComms : public wc::WearCommsOffloadApiInterface {
 public:
  pw::Status RegisterLocalEndpointClient(const wc::ChreLocalEndpoint& endpoint) override {
    // Keeps a copy of the last registration, so a later one would overwrite it.
    local = endpoint;
    return pw::OkStatus();
  }
  pw::Status UnregisterLocalEndpointClient(const char*) override { return pw::OkStatus(); }
  pw::Status RegisterRemoteEndpointListener(const wc::RemoteEndpoint& endpoint) override {
    remote = endpoint;
    return pw::OkStatus();
  }
  pw::Status UnregisterRemoteEndpointListener(uint32_t) override { return pw::OkStatus(); }
  pw::Status SendMessage(uint32_t from, const char* to, pw::ConstByteSpan bytes) override {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // Copies the bytes, since the span belongs to the caller. The message is recorded before
    // send_status is returned, so sent counts failed attempts as well as successful ones.
    sent.push_back({from, to, std::vector<uint8_t>(data, data + bytes.size())});
    return send_status;
  }

  struct Sent {
    uint32_t from;
    std::string to;
    std::vector<uint8_t> bytes;
  };
  wc::ChreLocalEndpoint local{};
  wc::RemoteEndpoint remote{};
  std::vector<Sent> sent;
  pw::Status send_status = pw::OkStatus();
};

// Appends samples in arrival order. Tests identify a sample by its variant index, so reordering
// the alternatives of SensorSample changes the expected numbers.
class RecordingUi : public ui::SensorSampleConsumer {
 public:
  void OnSensorSample(const ui::SensorSample& sample) override { samples.push_back(sample); }
  std::vector<ui::SensorSample> samples;
};

// Reads the pipe to its end before closing it, because pclose() waits for the child. A nonzero
// exit status fails the test but still returns what was printed.
std::string RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char chunk[1024];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// Sets both the float and the integer value, since each metric type reads only one of them. The
// timestamp is a fixed 77.
hmo::OffloadUpdate Update(CanonicalType type, DataTypeDerivation derivation, float value,
                          int32_t int_value = 0) {
  hmo::OffloadUpdate update;
  update.canonical_type = type;
  update.derivation = derivation;
  update.timestamp = 77;
  update.float_value = value;
  update.int_value = int_value;
  return update;
}

constexpr auto kWorkout = DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_TOTAL;
// Updates with an unspecified derivation are treated as all-day values, as the all_day() counters
// in the tests below show.
constexpr auto kAllDay = DataTypeDerivation::DATA_TYPE_DERIVATION_UNSPECIFIED;

class OffloadDataProviderTest : public ::testing::Test {
 protected:
  // A start that yields instance 0 has failed. The fatal assertion then keeps the test body from
  // running with an unusable sender or receiver.
  void SetUp() override {
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
    metrics_ = harness_.Start(metrics_app_);
    ASSERT_NE(metrics_, 0);
  }

  odp::OffloadDataProvider& provider() { return *odp::OffloadDataProviderApp::provider(); }

  void Host(const std::vector<uint8_t>& request) {
    harness_.SendFromHost(odp::kAppId, 0, 0x0010, request);
  }
  // Protobuf wire bytes: 0x08 is field 1 as a varint (1 << 3), followed by the value 1.
  void StartStreaming() { Host({0x08, 0x01}); }  // field 1
  // 0x10 is field 2 as a varint (2 << 3), again with the value 1.
  void StopStreaming() { Host({0x10, 0x01}); }   // field 2
  // Moves time by whole seconds (timers fire just after their deadline).
  void Seconds(seconds count) { harness_.AdvanceBy(count + std::chrono::milliseconds(10)); }
  void WearComms(uint16_t event) { harness_.PostEvent(instance_, event, {}); }

  // An event from the nanoapp `from`, with a copy of `bytes`.
  void Post(uint16_t from, uint16_t event_type, const void* bytes, size_t size) {
    // Runs inside the sending nanoapp so that the event carries its instance id; the provider
    // chooses how to handle an event by its sender as well as its type.
    harness_.RunIn(from, [&] {
      // The event is delivered after the caller's object may be gone, so it needs a heap copy. The
      // free callback passed to chreSendEvent releases that copy, and nothing else may.
      void* copy = chreHeapAlloc(static_cast<uint32_t>(size));
      std::memcpy(copy, bytes, size);
      chreSendEvent(
          event_type, copy, [](uint16_t, void* data) { chreHeapFree(data); }, instance_);
    });
  }
  void PostUpdate(const hmo::OffloadUpdate& update) {
    Post(metrics_, hmo::kOffloadUpdateEventType, &update, sizeof(update));
  }

  // The last upload as protoc prints it.
  std::string DecodeLast() {
    // The test's name is part of the path, so tests running side by side don't overwrite each
    // other's upload. A second call in the same test replaces the file.
    const std::string path = std::string(VEK_TEST_OUTPUT_DIR) + "/" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             "_upload.pb";
    // Needs at least one recorded upload; back() on an empty vector is undefined.
    const std::vector<uint8_t>& bytes = wear_comms_.sent.back().bytes;
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before protoc opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // --decode_raw needs no schema: it prints field numbers, varints in decimal and fixed32 values
    // in hex, which is why the tests search for bit patterns such as 0x40200000 for 2.5f.
    return RunCommand(std::string(VEK_PROTOC) + " --decode_raw < " + path);
  }

  // Declaration order matters: the harness, the service double and the UI recorder are built
  // before app_, whose initializer uses the last two, and are destroyed after it.
  Harness harness_;
  FakeWearComms wear_comms_;
  RecordingUi ui_;
  odp::OffloadDataProviderApp app_{odp::Services{wear_comms_, ui_, "com.example.health",
                                                 "0123456789abcdef0123456789abcdef01234567"}};
  RecordingNanoapp metrics_app_{"metrics", 0x4E6F72766C001050};
  uint16_t instance_ = 0;
  uint16_t metrics_ = 0;
};

// Registration happens during the start in SetUp(), so the double already holds both endpoints
// here.
TEST_F(OffloadDataProviderTest, RegistersItsEndpointsWithItsInstance) {
  EXPECT_EQ(wear_comms_.local.endpoint_id, odp::kLocalEndpointId);
  EXPECT_STREQ(wear_comms_.local.name, "/mcu/health/tracking");
  EXPECT_EQ(wear_comms_.local.nanoapp_instance_id, instance_);
  EXPECT_EQ(wear_comms_.remote.endpoint_id, odp::kRemoteEndpointId);
  EXPECT_STREQ(wear_comms_.remote.name, "/android/health/tracking");
}

TEST_F(OffloadDataProviderTest, AStartWhileUnavailableResumesOnReadyAndASecondStartIsIgnored) {
  StartStreaming();
  // With no ready event yet, the request is only remembered; the three seconds that follow must
  // produce no upload.
  EXPECT_TRUE(provider().streaming_pending());
  Seconds(seconds(3));
  EXPECT_TRUE(wear_comms_.sent.empty());

  WearComms(wc::kEventReady);
  EXPECT_TRUE(provider().streaming_active());
  EXPECT_FALSE(provider().streaming_pending());
  StartStreaming();  // ignored: still one upload a second
  Seconds(seconds(3));
  // Three seconds give exactly three uploads. A second timer from the repeated start would give
  // more.
  ASSERT_EQ(wear_comms_.sent.size(), 3u);
  EXPECT_EQ(wear_comms_.sent[0].from, odp::kLocalEndpointId);
  EXPECT_EQ(wear_comms_.sent[0].to, "/android/health/tracking");

  // Losing the service stops the uploads and keeps the request.
  WearComms(wc::kEventUnavailable);
  // The request returns to pending instead of being dropped, so the next ready event resumes
  // streaming without a new start from the host.
  EXPECT_TRUE(provider().streaming_pending());
  Seconds(seconds(2));
  EXPECT_EQ(wear_comms_.sent.size(), 3u);
  WearComms(wc::kEventReady);
  Seconds(seconds(1));
  EXPECT_EQ(wear_comms_.sent.size(), 4u);

  StopStreaming();
  Seconds(seconds(2));
  EXPECT_EQ(wear_comms_.sent.size(), 4u);
  EXPECT_FALSE(provider().streaming_active());
}

// Once the pending request is cleared, a later ready event has nothing to resume, so no upload
// follows.
TEST_F(OffloadDataProviderTest, AStopWhilePendingOnlyForgetsTheRequest) {
  StartStreaming();
  StopStreaming();
  EXPECT_FALSE(provider().streaming_pending());
  WearComms(wc::kEventReady);
  Seconds(seconds(2));
  EXPECT_TRUE(wear_comms_.sent.empty());
}

TEST_F(OffloadDataProviderTest, OneDataMessageASecondCarriesTheWorkoutValues) {
  WearComms(wc::kEventReady);
  StartStreaming();
  PostUpdate(Update(CanonicalType::CANONICAL_TYPE_STEPS, kWorkout, 0, 1234));
  PostUpdate(Update(CanonicalType::CANONICAL_TYPE_DISTANCE, kWorkout, 2.5f));
  // The UI gets its samples as soon as the updates are handled, before time moves; only the upload
  // waits for the timer.
  ASSERT_EQ(ui_.samples.size(), 2u);
  EXPECT_EQ(ui_.samples[0].index(), 0u);  // steps
  EXPECT_EQ(std::get<ui::StepCounterSample>(ui_.samples[0]).value, 1234u);
  EXPECT_EQ(ui_.samples[1].index(), 4u);  // distance

  Seconds(seconds(1));
  ASSERT_EQ(wear_comms_.sent.size(), 1u);
  const std::string raw = DecodeLast();
  EXPECT_NE(raw.find("1: "), std::string::npos) << raw;  // the upload's time
  // Field 3 is the nested data message: 1234 steps as a varint in field 1, and 2.5 m of distance
  // in field 2 as the float bits 0x40200000.
  EXPECT_NE(raw.find("3 {\n  1: 1234\n  2: 0x40200000\n}"), std::string::npos) << raw;

  // The values went with that upload; the next second carries only its time.
  Seconds(seconds(1));
  ASSERT_EQ(wear_comms_.sent.size(), 2u);
  EXPECT_EQ(DecodeLast().find("3 {"), std::string::npos);
  // These counters count samples received, not uploads or step totals, so 1234 steps in one update
  // count as 1 and sending the upload leaves them alone.
  EXPECT_EQ(provider().workout(odp::kWorkoutSteps), 1u);
  EXPECT_EQ(provider().workout(odp::kWorkoutDistance), 1u);
}

TEST_F(OffloadDataProviderTest, AFailedUploadLosesItsSecondAndIsCounted) {
  WearComms(wc::kEventReady);
  StartStreaming();
  pw::log_host::ScopedCapture log;
  // The double still records the message when it returns this status, so the attempt shows up in
  // sent.
  wear_comms_.send_status = pw::Status::Unavailable();
  PostUpdate(Update(CanonicalType::CANONICAL_TYPE_STEPS, kWorkout, 0, 99));
  Seconds(seconds(1));
  EXPECT_EQ(provider().failed_uploads(), 1u);
  EXPECT_TRUE(log.Contains("Remote endpoint unavailable"));

  wear_comms_.send_status = pw::OkStatus();
  Seconds(seconds(1));
  // One failed attempt plus one successful upload. The failed one is not sent again.
  ASSERT_EQ(wear_comms_.sent.size(), 2u);
  EXPECT_EQ(DecodeLast().find("3 {"), std::string::npos);  // the 99 steps are gone
  EXPECT_EQ(provider().failed_uploads(), 1u);
}

// All-day values go to the UI but not into the data message. The upload still happens each second,
// carrying no field 3, and the workout counter stays at 0.
TEST_F(OffloadDataProviderTest, AllDayStepsPerMinuteReachTheUiOnly) {
  WearComms(wc::kEventReady);
  StartStreaming();
  PostUpdate(Update(CanonicalType::CANONICAL_TYPE_STEPS_PER_MINUTE, kAllDay, 0, 120));
  ASSERT_EQ(ui_.samples.size(), 1u);
  EXPECT_EQ(ui_.samples[0].index(), 13u);
  EXPECT_EQ(std::get<ui::StepsPerMinuteSample>(ui_.samples[0]).kind, ui::MetricKind::kAllDay);
  EXPECT_EQ(std::get<ui::StepsPerMinuteSample>(ui_.samples[0]).value, 120);
  Seconds(seconds(1));
  ASSERT_EQ(wear_comms_.sent.size(), 1u);
  EXPECT_EQ(DecodeLast().find("3 {"), std::string::npos);
  EXPECT_EQ(provider().workout(odp::kWorkoutStepsPerMinute), 0u);
}

TEST_F(OffloadDataProviderTest, AWorkoutStartClearsTheLastWorkoutCounters) {
  PostUpdate(Update(CanonicalType::CANONICAL_TYPE_STEPS, kWorkout, 0, 10));
  PostUpdate(Update(CanonicalType::CANONICAL_TYPE_CALORIES, kWorkout, 4.0f));
  // The same metric with the all-day derivation goes to a separate counter, which must survive the
  // workout start below.
  PostUpdate(Update(CanonicalType::CANONICAL_TYPE_STEPS, kAllDay, 0, 10));
  EXPECT_EQ(provider().workout(odp::kWorkoutSteps), 1u);
  EXPECT_EQ(provider().workout(odp::kWorkoutCalories), 1u);

  hmo::OffloadUpdate stop = hmo::ToDurationOffloadUpdate(
      CanonicalType::CANONICAL_TYPE_ACTIVE_DURATION,
      DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_DURATION, 5, hmo::WorkoutState::kStop, 1, 2);
  PostUpdate(stop);
  // A stop keeps the counters, so the figures of the last workout can still be read until the next
  // one starts.
  EXPECT_EQ(provider().workout(odp::kWorkoutSteps), 1u);
  hmo::OffloadUpdate start = stop;
  // Only the state differs from the stop update, so the reset can be put down to kStart alone.
  start.workout_state = hmo::WorkoutState::kStart;
  PostUpdate(start);
  for (size_t counter = 0; counter < odp::kWorkoutCounterCount; ++counter) {
    EXPECT_EQ(provider().workout(static_cast<odp::WorkoutCounter>(counter)), 0u);
  }
  EXPECT_EQ(provider().all_day(odp::kAllDaySteps), 1u);
  const std::string dump = fitness::testing::DebugDump(harness_);
  // The dump shows the same split as the counters: one all-day step sample is kept, while the
  // workout section is back to zero.
  EXPECT_NE(dump.find("[Always-on] Number of samples received:\n  Steps: 1\n"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("[Last Workout] Number of samples received:\n  Steps: 0\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("  Calories: 0\n  Pace: 0\n"), std::string::npos) << dump;
  EXPECT_EQ(ui_.samples.back().index(), 11u);  // workout state
  // The newest sample comes from the start update, which the UI sees as state 0.
  EXPECT_EQ(std::get<ui::WorkoutStateSample>(ui_.samples.back()).state, 0);
}

TEST_F(OffloadDataProviderTest, SendersOutsideTheTableAreDroppedUnlogged) {
  pw::log_host::ScopedCapture log;
  const uint64_t steps = 5;
  // The metrics nanoapp is a known sender, but not of this event type. Sender and type must match
  // a row together, and a mismatch is dropped without a log line.
  Post(metrics_, odp::kEventAllDay, &steps, sizeof(steps));
  EXPECT_TRUE(ui_.samples.empty());
  EXPECT_EQ(log.Text(), "");
  // From the system there is no nanoapp to ask about.
  harness_.PostEvent(instance_, hmo::kOffloadUpdateEventType, std::vector<uint8_t>(176));
  // Events from the system carry instance id 0, for which no nanoapp info exists, so unlike the
  // mismatch above this case is logged.
  EXPECT_TRUE(log.Contains("Failed to get nanoapp info from instance id: 0"));
  EXPECT_TRUE(ui_.samples.empty());
}

TEST_F(OffloadDataProviderTest, StepCountAndElevationSendersAreTableRows) {
  RecordingNanoapp steps_app("steps", odp::kStepCountAppId);
  RecordingNanoapp elevation_app("elevation", odp::kElevationAppId);
  const uint16_t steps_id = harness_.Start(steps_app);
  const uint16_t elevation_id = harness_.Start(elevation_app);

  chreSensorUint64Data steps{};
  // A reading's time is the base plus its delta: 1000 + 5 gives the 1005 checked below.
  steps.header.baseTimestamp = 1000;
  steps.header.readingCount = 1;
  steps.readings[0].timestampDelta = 5;
  steps.readings[0].value = 4321;
  Post(steps_id, odp::kEventWorkout, &steps, sizeof(steps));
  ASSERT_EQ(ui_.samples.size(), 1u);
  const auto& step_sample = std::get<ui::StepCounterSample>(ui_.samples[0]);
  EXPECT_EQ(step_sample.kind, ui::MetricKind::kWorkout);
  EXPECT_EQ(step_sample.timestamp_ns, 1005u);
  EXPECT_EQ(step_sample.value, 4321u);

  chreSensorThreeAxisData elevation{};
  elevation.header.readingCount = 1;
  elevation.readings[0].values[0] = 12;
  elevation.readings[0].values[1] = 480;
  elevation.readings[0].values[2] = 3;
  Post(elevation_id, odp::kEventAllDay, &elevation, sizeof(elevation));
  // One three-axis reading yields three samples, one for each axis, on top of the step sample: 1 +
  // 3 = 4.
  ASSERT_EQ(ui_.samples.size(), 4u);
  EXPECT_EQ(ui_.samples[1].index(), 7u);
  EXPECT_EQ(ui_.samples[2].index(), 8u);
  EXPECT_EQ(ui_.samples[3].index(), 9u);
  EXPECT_EQ(provider().all_day(odp::kAllDayElevationGain), 1u);
  EXPECT_EQ(provider().all_day(odp::kAllDayFloors), 1u);
  EXPECT_EQ(provider().workout(odp::kWorkoutSteps), 1u);
}

// Each health-metric type with its UI alternative (-1: none) and the
// DataUpdate field or OEM entry type its workout value is streamed in.
TEST_F(OffloadDataProviderTest, EveryStreamedMetricTypeReachesItsSampleAndField) {
  // Types are plain integers, cast to CanonicalType when the update is built.
  struct Case {
    int type;
    int ui_index;
    // The two leading spaces are part of the match: "  7: 7" is not found in "  27: 7", so a short
    // field number can't match the tail of a longer one.
    std::string in_upload;
  };
  const Case cases[] = {
      {106, 17, "  19: 7\n"},
      {108, 18, "  23: 0x40a00000\n"},
      {109, 19, "  25: 0x40a00000\n"},
      {110, 20, "  27: 0x40a00000\n"},
      {112, -1, "  38: 7\n"},
      {113, -1, "  33: 7\n"},
      {114, -1, "  36: 0x40a00000\n"},
      {308, 21, "  7: 7\n"},
      {309, -1, "  8: 7\n"},
      {401, 10, "131073"},
      {403, 3, "131078"},
      {404, 14, "131076"},
      {508, -1, "  35: 7\n"},
  };
  WearComms(wc::kEventReady);
  StartStreaming();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ui_.samples.clear();
    // The float and integer values differ, so the upload reveals which was read: 5.0f prints as
    // 0x40a00000, the integer as 7.
    PostUpdate(Update(static_cast<CanonicalType>(c.type), kWorkout, 5.0f, 7));
    if (c.ui_index < 0) {
      EXPECT_TRUE(ui_.samples.empty());
    } else {
      ASSERT_EQ(ui_.samples.size(), 1u);
      EXPECT_EQ(ui_.samples[0].index(), static_cast<size_t>(c.ui_index));
    }
    // One upload for each case. An upload empties the pending values, so a match can't come from
    // an earlier row.
    Seconds(seconds(1));
    const std::string raw = DecodeLast();
    EXPECT_NE(raw.find(c.in_upload), std::string::npos) << raw;
  }
  EXPECT_EQ(provider().workout(odp::kWorkoutSwimLaps), 1u);
  EXPECT_EQ(provider().workout(odp::kWorkoutAzm), 1u);
  EXPECT_EQ(provider().workout(odp::kWorkoutHrZones), 1u);
}

TEST_F(OffloadDataProviderTest, AzmTotalsAndSegmentStrokeTypesStayInRange) {
  PostUpdate(Update(CanonicalType::CANONICAL_TYPE_ACTIVE_ZONE_MINUTES, kAllDay, 70000.0f));
  PostUpdate(Update(CanonicalType::CANONICAL_TYPE_ACTIVE_ZONE_MINUTES, kAllDay, -3.0f));
  ASSERT_EQ(ui_.samples.size(), 2u);
  // The total is limited to the 16-bit range: 70000 becomes 65535 and -3 becomes 0. Both updates
  // still count as received.
  EXPECT_EQ(std::get<ui::ActiveZoneMinuteSample>(ui_.samples[0]).total, 65535);
  EXPECT_EQ(std::get<ui::ActiveZoneMinuteSample>(ui_.samples[1]).total, 0);
  EXPECT_EQ(provider().all_day(odp::kAllDayAzm), 2u);

  // A segment's stroke type is not streamed.
  WearComms(wc::kEventReady);
  StartStreaming();
  PostUpdate(Update(CanonicalType::CANONICAL_TYPE_SWIMMING_STROKE_TYPE,
                    DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_TOTAL, 0, 3));
  Seconds(seconds(1));
  // The update carried the integer 3, so field 35 with that value would mean the segment was
  // streamed.
  EXPECT_EQ(DecodeLast().find("35: 3"), std::string::npos);
}

TEST_F(OffloadDataProviderTest, DistanceRecordsGiveWorkoutOrAllDayDistance) {
  RecordingNanoapp distance_app("distance", odp::kDistanceAppId);
  const uint16_t distance_id = harness_.Start(distance_app);
  fitness::DistanceNanoappData record{};
  record.has_data = true;
  record.data.timestamp_ns = 500;
  record.data.offload_value = {true, 1200.0f};
  Post(distance_id, odp::kEventAllDay, &record, sizeof(record));
  // The record now holds both distances, yet only a workout sample follows: the workout distance
  // takes precedence. The sample's kind comes from the record, since the event type is still
  // kEventAllDay.
  record.data.workout_distance_m = {true, 3.5f};
  Post(distance_id, odp::kEventAllDay, &record, sizeof(record));
  // has_data stays true, so this record is skipped because neither distance is present.
  record.data.offload_value.has = false;
  record.data.workout_distance_m.has = false;
  Post(distance_id, odp::kEventAllDay, &record, sizeof(record));   // holds no distance
  Post(distance_id, odp::kEventWorkout, &record, sizeof(record));  // not a table row

  ASSERT_EQ(ui_.samples.size(), 2u);
  const auto& all_day = std::get<ui::DistanceSample>(ui_.samples[0]);
  EXPECT_EQ(all_day.kind, ui::MetricKind::kAllDay);
  EXPECT_EQ(all_day.value, 1200.0f);
  EXPECT_EQ(all_day.timestamp_ns, 500u);
  const auto& workout = std::get<ui::DistanceSample>(ui_.samples[1]);
  EXPECT_EQ(workout.kind, ui::MetricKind::kWorkout);
  EXPECT_EQ(workout.value, 3.5f);
  EXPECT_EQ(provider().all_day(odp::kAllDayDistance), 1u);
  EXPECT_EQ(provider().workout(odp::kWorkoutDistance), 1u);
}

// Adds the metrics-manager nanoapp as another sender, with helpers that build its records byte by
// byte.
class MetricsManagerTest : public OffloadDataProviderTest {
 protected:
  void SetUp() override {
    // The base SetUp() must start the provider first, since Post() sends to its instance.
    OffloadDataProviderTest::SetUp();
    manager_ = harness_.Start(manager_app_);
    ASSERT_NE(manager_, 0);
  }
  // Writes sizeof(T) bytes at a byte offset; memcpy avoids alignment trouble. The type decides the
  // width, so 64-bit fields need Put<uint64_t>, as a plain 1 would write just four bytes. The
  // offset plus the size must stay within the record: 108 + 4 just fills 112.
  template <typename T>
  static void Put(std::vector<uint8_t>& record, size_t offset, T value) {
    std::memcpy(record.data() + offset, &value, sizeof(value));
  }
  void Send(uint16_t event_type, const std::vector<uint8_t>& record) {
    Post(manager_, event_type, record.data(), record.size());
  }

  RecordingNanoapp manager_app_{"metrics-manager", odp::kMetricsManagerAppId};
  uint16_t manager_ = 0;
};

TEST_F(MetricsManagerTest, PaceAndSpeedRecordsGiveWorkoutAndMarkedSegmentSamples) {
  WearComms(wc::kEventReady);
  StartStreaming();
  std::vector<uint8_t> record(112);
  Put<uint64_t>(record, 0, 9000);
  Put(record, 8, 3.0f);    // speed
  Put(record, 12, 5.5f);   // pace
  Put(record, 36, 5.25f);  // average pace
  Put(record, 60, 2.5f);   // average speed
  Put(record, 84, 6.0f);   // segment average pace
  Put(record, 108, 2.0f);  // segment average speed
  // A segment needs nonzero markers at both offset 64 and offset 88. With only this one set, the
  // record gives just the workout pace and speed.
  Put<uint64_t>(record, 64, 1);
  Send(odp::kEventMetricsPaceSpeed, record);  // one marker only: no segment
  ASSERT_EQ(ui_.samples.size(), 2u);
  const auto& pace = std::get<ui::PaceSample>(ui_.samples[0]);
  EXPECT_EQ(pace.kind, ui::MetricKind::kWorkout);
  EXPECT_EQ(pace.timestamp_ns, 9000u);
  EXPECT_EQ(pace.value, 5.5f);
  EXPECT_EQ(pace.average, 5.25f);
  EXPECT_EQ(std::get<ui::SpeedSample>(ui_.samples[1]).average, 2.5f);

  Put<uint64_t>(record, 88, 1);
  Send(odp::kEventMetricsPaceSpeed, record);
  // The second record adds four samples to the earlier two: workout pace and speed at indices 2
  // and 3, then segment pace and speed at 4 and 5.
  ASSERT_EQ(ui_.samples.size(), 6u);
  EXPECT_EQ(std::get<ui::PaceSample>(ui_.samples[4]).kind, ui::MetricKind::kSegment);
  EXPECT_EQ(std::get<ui::PaceSample>(ui_.samples[4]).average, 6.0f);
  EXPECT_EQ(std::get<ui::SpeedSample>(ui_.samples[5]).average, 2.0f);
  // Two records, two workout samples each for pace and speed; segment samples are not counted.
  EXPECT_EQ(provider().workout(odp::kWorkoutPace), 2u);
  EXPECT_EQ(provider().workout(odp::kWorkoutSpeed), 2u);

  Seconds(seconds(1));
  const std::string raw = DecodeLast();
  // The upload holds the workout speed 3.0 (0x40400000) and its average 2.5 (0x40200000). The
  // segment average of 2.0 has not replaced it.
  EXPECT_NE(raw.find("  15: 0x40400000\n  16: 0x40200000\n"), std::string::npos) << raw;
}

TEST_F(MetricsManagerTest, AveragedRecordsAndSegmentRecords) {
  std::vector<uint8_t> record(112);
  Put<uint64_t>(record, 0, 1);
  // These records hold integers: the current value at offset 8, the average at 36 and the segment
  // average at 60. The nonzero marker at offset 40 adds a segment sample.
  Put<int32_t>(record, 8, 170);
  Put<int32_t>(record, 36, 160);
  Put<int32_t>(record, 60, 150);
  Put<uint64_t>(record, 40, 2);
  Send(odp::kEventMetricsStepsPerMinute, record);
  Send(odp::kEventMetricsGroundContactTime, record);
  // Two events, each giving a workout and a segment sample.
  ASSERT_EQ(ui_.samples.size(), 4u);
  EXPECT_EQ(std::get<ui::StepsPerMinuteSample>(ui_.samples[0]).value, 170);
  EXPECT_EQ(std::get<ui::StepsPerMinuteSample>(ui_.samples[1]).kind, ui::MetricKind::kSegment);
  EXPECT_EQ(std::get<ui::StepsPerMinuteSample>(ui_.samples[1]).average, 150);
  EXPECT_EQ(ui_.samples[2].index(), 17u);
  EXPECT_EQ(provider().workout(odp::kWorkoutStepsPerMinute), 1u);

  ui_.samples.clear();
  // Clearing the marker leaves one sample for each of the averaged records that follow.
  Put<uint64_t>(record, 40, 0);
  // Overwrites the integer 170 with float bits, since the records sent below read offset 8 as a
  // float.
  Put(record, 8, 8.5f);
  for (uint16_t event : {odp::kEventMetricsVerticalOscillation, odp::kEventMetricsVerticalRatio,
                         odp::kEventMetricsStrideLength, odp::kEventMetricsSegmentDistance,
                         odp::kEventMetricsSegmentElevationGain, odp::kEventMetricsSegmentSteps}) {
    Send(event, record);
  }
  Put(record, 20, 4.0f);
  Send(odp::kEventMetricsSegmentCardioLoad, record);
  Send(0x8005, record);  // not a record of this nanoapp
  // Six events from the loop plus the cardio load; the unknown event type adds nothing.
  ASSERT_EQ(ui_.samples.size(), 7u);
  // Variant indices in sending order, with the cardio load last.
  const size_t indices[] = {18, 19, 20, 4, 7, 0, 3};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(ui_.samples[i].index(), indices[i]) << i;
  EXPECT_EQ(std::get<ui::DistanceSample>(ui_.samples[3]).kind, ui::MetricKind::kSegment);
  // The float 8.5 arrives as the whole step count 8.
  EXPECT_EQ(std::get<ui::StepCounterSample>(ui_.samples[5]).value, 8u);
  EXPECT_EQ(std::get<ui::CardioLoadSample>(ui_.samples[6]).values[1], 4.0f);
}

// A NanoappData with heart-rate statistics fields (103) whose averages are
// `averages`.
std::vector<uint8_t> HeartRateStats(const std::vector<float>& averages) {
  std::vector<uint8_t> out;
  for (float average : averages) {
    uint8_t stats[5] = {0x1D};  // field 3, fixed32
    // Copies the float in host byte order, which matches protobuf's fixed32 only on a
    // little-endian host.
    std::memcpy(stats + 1, &average, 4);
    // HeartRateStatsData { stats (1) = StatsDataFloat { value_3 } }
    const std::vector<uint8_t> data = {0x0A, 5, stats[0], stats[1], stats[2], stats[3], stats[4]};
    // The key is 103 << 3 | 2 = 826, as a varint 0xBA 0x06. The length fits one byte: two header
    // bytes plus the five of the statistics make 7.
    out.insert(out.end(), {0xBA, 0x06, static_cast<uint8_t>(data.size())});  // field 103
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

TEST_F(MetricsManagerTest, HeartRateStatisticsSetTheAverageAndABadMessageIsLogged) {
  WearComms(wc::kEventReady);
  StartStreaming();
  const std::vector<uint8_t> bytes = HeartRateStats({120.0f, 130.0f});
  // The event carries only this pointer and size, not the encoded bytes, so the vector must stay
  // alive until the provider has handled the event.
  odp::MetricsManagerMessage message{bytes.data(), static_cast<uint32_t>(bytes.size())};
  Send(odp::kEventMetricsHeartRateStats,
       std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&message),
                            reinterpret_cast<const uint8_t*>(&message) + sizeof(message)));
  EXPECT_TRUE(ui_.samples.empty());
  Seconds(seconds(1));
  // Each entry sets the average in turn, so the last one wins: 130 is 0x43020000.
  EXPECT_NE(DecodeLast().find("  14: 0x43020000\n"), std::string::npos);  // 130

  pw::log_host::ScopedCapture log;
  // Each entry takes 10 bytes, so cutting two from 20 leaves the first whole and the second with 5
  // of its declared 7.
  const std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - 2);
  message = {truncated.data(), static_cast<uint32_t>(truncated.size())};
  Send(odp::kEventMetricsHeartRateStats,
       std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&message),
                            reinterpret_cast<const uint8_t*>(&message) + sizeof(message)));
  EXPECT_TRUE(log.Contains("Failed to decode HeartRateStatsData"));
  Seconds(seconds(1));
  // Entries are applied as they are decoded, so the 120 read before the error is kept and still
  // streamed.
  EXPECT_NE(DecodeLast().find("  14: 0x42f00000\n"), std::string::npos);  // the first, 120
}

}  // namespace
