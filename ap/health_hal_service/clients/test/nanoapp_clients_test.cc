/*
 * Drives the nanoapp clients with hand-built protobuf messages and checks both sides of them: the
 * requests they send, decoded with Decode or DecodeAll, and the event batches they give to the
 * recording callback, read with Batches(). Tests that look at requests connect their clients
 * first, while published data is provoked by calling OnSensorData directly. Requests and batches
 * accumulate during a test, so an expected count includes what earlier steps produced. The
 * location tests also control time through timers_ and hold back the altitude service with a gate.
 */
#include <android-base/properties.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include "clients_fixture.h"
#include "health_service/data_update_batch.h"
#include "hsvq_hal_oem_location.pb.h"

namespace vendor::norvale_hathwick::healthservices::implementation::test {
namespace {

using ArRequest = hsvq_hal::ar::Request;
using DeRequest = distance_elevation::Request;
using TxRequest = hsvq_hal::tarvix::Request;

// Gives the calibration manager an age of 40 and a resting heart rate of 61, the two values that
// the push test expects to find in every split request.
hsvq_hal::NanoappCalibrations WithUserParameters() {
  hsvq_hal::NanoappCalibrations calibrations;
  calibrations.mutable_calories_user_parameters()->set_age_years(40);
  calibrations.mutable_calories_user_parameters()->set_resting_heart_rate_bpm(61);
  return calibrations;
}

// Holds a calibration manager with known user parameters and a client built on it. The manager has
// to be created first because the client is constructed from the dereferenced pointer.
class ActivityRecognitionTest : public ClientsFixture {
 protected:
  void SetUp() override {
    ClientsFixture::SetUp();
    calibrations_ = std::make_unique<CalibrationManager>(lock_, "/data/cal", WithUserParameters());
    client_ = Make<ActivityRecognitionClient>(*calibrations_);
  }
  ::chre::fbs::NanoappMessageT AutoStart(int state, int exercise) {
    hsvq_hal::ar::Response response;
    auto* data = response.mutable_timestamped_data();
    data->set_timestamp(1000);
    auto* start = data->mutable_ar_event()->mutable_auto_start_event();
    // State and exercise arrive as plain integers and are cast here, so a test can name a raw wire
    // value such as state 0 or exercise 7.
    start->set_state(static_cast<hsvq_hal::ar::ArEvent::AutoStartEvent::AutoStartState>(state));
    start->set_exercise_type(static_cast<exercise_type::ExerciseType>(exercise));
    return MessageFrom(kActivityRecognitionAppId, 2, response);
  }
  std::unique_ptr<CalibrationManager> calibrations_;
  ActivityRecognitionClient* client_ = nullptr;
};

// The three values of a configuration are the exercise type, the latency in milliseconds and a
// flag that disables the exercise. Entries are keyed by exercise type, so the second call for
// exercise 2 replaces 1000 with 5000 instead of adding an entry.
TEST_F(ActivityRecognitionTest, AnExerciseEnabledTwiceKeepsOneEntryWithTheLaterLatency) {
  ASSERT_TRUE(client_->ConfigAutoStartDetection({{2, 1000, false}}));
  ASSERT_TRUE(client_->ConfigAutoStartDetection({{2, 5000, false}}));
  ASSERT_EQ(client_->configurations().size(), 1u);
  EXPECT_EQ(client_->configurations()[0].latency_ms, 5000);
}

TEST_F(ActivityRecognitionTest, TwentyFiveEntriesGoAsTenTenAndFiveWithUserParameters) {
  ConnectAll({client_});
  // The connection pushes the (empty) configuration once.
  ASSERT_EQ(RequestsTo(kActivityRecognitionAppId, 1).size(), 1u);
  std::vector<ArAutoStartConfiguration> configs;
  // Exercise types run from 1 to 25 without repeats, because a repeated type would merge with its
  // earlier entry and change the split.
  for (int32_t i = 1; i <= 25; ++i) configs.push_back({i, 1000 * i, false});
  ASSERT_TRUE(client_->ConfigAutoStartDetection(configs));
  std::vector<ArRequest> sent = DecodeAll<ArRequest>(kActivityRecognitionAppId, 4);
  ASSERT_EQ(sent.size(), 4u);
  const int sizes[] = {10, 10, 5};
  // Index 0 is the push made on connection, so the three parts are at 1 to 3. Their first exercise
  // types are 1, 11 and 21, which shows that the order survives the split, and their request ids
  // follow the connection's id without a gap.
  for (int m = 0; m < 3; ++m) {
    const ArRequest& r = sent[static_cast<size_t>(m) + 1];
    EXPECT_EQ(r.request_id(), sent[0].request_id() + 1 + static_cast<uint64_t>(m));
    ASSERT_TRUE(r.has_push_configuration());
    EXPECT_EQ(r.push_configuration().auto_start_configurations_size(), sizes[m]);
    EXPECT_EQ(r.push_configuration().user_parameters().age_years(), 40u);
    EXPECT_EQ(r.push_configuration().user_parameters().resting_heart_rate_bpm(), 61u);
    EXPECT_EQ(r.push_configuration().auto_start_configurations(0).exercise_type(), 1 + 10 * m);
  }
}

// The detection gives the first batch and the first disconnection gives the second, a cancellation
// with activity kind 2 that names exercise 7. The second disconnection finds nothing left to
// cancel, so the count stays at two.
TEST_F(ActivityRecognitionTest, ADisconnectionAfterADetectionCancelsItOnce) {
  ASSERT_TRUE(client_->ConfigAutoStartDetection({{7, 1000, false}}));
  auto detected = AutoStart(1, 7);
  client_->OnSensorData(&detected);
  client_->OnNanoappDisconnected();
  client_->OnNanoappDisconnected();
  std::vector<RecordingCallback::Batch> batches = Batches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[1].type, SensorEventType::kArEvent);
  ASSERT_EQ(batches[1].events.size(), 1u);
  const auto& event = batches[1].events[0];
  EXPECT_EQ(event.sensor_data_type, SensorDataType::kAutoStart);
  const auto& value = std::get<SensorAutoStartData>(event.value);
  EXPECT_EQ(value.activity_kind, 2);
  EXPECT_EQ(value.value, 7u);
}

// Two cases leave nothing to cancel. State 0 is not published at all. State 1 for an exercise
// configured with the disabled flag is still published, but the disconnection after it adds no
// batch.
TEST_F(ActivityRecognitionTest, StateZeroOrADisabledExercisePublishesNothingOnDisconnection) {
  ASSERT_TRUE(client_->ConfigAutoStartDetection({{7, 1000, true}}));
  auto ignored = AutoStart(0, 7);
  client_->OnSensorData(&ignored);
  EXPECT_TRUE(Batches().empty());
  auto detected = AutoStart(1, 7);
  client_->OnSensorData(&detected);
  client_->OnNanoappDisconnected();
  EXPECT_EQ(Batches().size(), 1u);  // the detection only
}

class DistanceElevationTest : public ClientsFixture {};

// A latency of 1000 ms selects streaming and leaves the batching configuration absent. A latency
// of 5500 ms selects batching with a period in whole seconds, 5500 / 1000 = 5, the remainder being
// dropped.
TEST_F(DistanceElevationTest, LatencyChoosesStreamingOrBatchingBeforeTheStart) {
  struct Case {
    int32_t latency_ms;
    int delivery;
    uint32_t period_s;
  };
  // The two requests go out in order with consecutive ids.
  auto* client = Make<AutoPauseClient>();
  ConnectAll({client});
  for (Case c : {Case{1000, DeRequest::DATA_DELIVERY_STREAMING, 0},
                 Case{5500, DeRequest::DATA_DELIVERY_BATCHING, 5}}) {
    // Requests from the connection and from the previous case are still recorded. Counting them
    // first lets each case examine just its own pair, the delivery settings at index before and
    // the workout start right after it.
    size_t before = RequestsTo(kAutoPauseAppId, 0).size();
    ASSERT_TRUE(client->RequestStartWorkoutTracking(Workout(c.latency_ms), true));
    std::vector<DeRequest> sent = DecodeAll<DeRequest>(kAutoPauseAppId, before + 2);
    ASSERT_EQ(sent.size(), before + 2);
    const DeRequest& delivery = sent[before];
    EXPECT_EQ(delivery.request_data().data_delivery_type(), c.delivery) << c.latency_ms;
    EXPECT_EQ(delivery.request_data().counter_type(), 2);
    EXPECT_EQ(delivery.request_data().batching_configuration().batch_period_s(), c.period_s);
    // Presence is checked apart from the period because an absent submessage also reads as a
    // period of 0.
    EXPECT_EQ(delivery.request_data().has_batching_configuration(), c.period_s != 0);
    const DeRequest& start = sent[before + 1];
    ASSERT_TRUE(start.has_start_workout());
    EXPECT_TRUE(start.start_workout().is_new_workout());
    EXPECT_EQ(start.start_workout().exercise_type(), 2);
    EXPECT_EQ(start.request_id(), delivery.request_id() + 1);
  }
}

// A record that repeats the current state publishes no event, so the states 1, 1, 2 give two
// events, and both travel in one batch because they came in one message.
TEST_F(DistanceElevationTest, PausedPausedResumedPublishesZeroThenOneInOneCall) {
  auto* client = Make<AutoPauseClient>();
  distance_elevation::Response response;
  for (int state : {1, 1, 2}) {
    auto* record = response.add_timestamped_data();
    record->set_timestamp(100u * static_cast<uint64_t>(state));
    record->mutable_auto_pause_data()->set_auto_pause_event(
        static_cast<distance_elevation::Response::AutoPauseData::AutoPauseEvent>(state));
  }
  // The wrong message type is not read.
  auto wrong = MessageFrom(kAutoPauseAppId, 2, response);
  client->OnSensorData(&wrong);
  EXPECT_TRUE(Batches().empty());
  auto message = MessageFrom(kAutoPauseAppId, 5, response);
  client->OnSensorData(&message);
  std::vector<RecordingCallback::Batch> batches = Batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].type, SensorEventType::kAutoPauseDataEvent);
  ASSERT_EQ(batches[0].events.size(), 2u);
  // Paused, then resumed (the listener gets 1 then 0).
  EXPECT_TRUE(std::get<SensorAutoPauseData>(batches[0].events[0].value).paused);
  EXPECT_FALSE(std::get<SensorAutoPauseData>(batches[0].events[1].value).paused);
  // The counter includes the repeated record that published nothing, hence 3 rather than 2. The
  // message of the wrong type carried the same three records and added none, or the count would be
  // 6.
  EXPECT_EQ(client->counters().workout_samples, 3u);
}

// Completion takes both a matching request id and a response without records. The first message
// has the right id but still carries data, so the flush stays pending until the bare
// acknowledgement arrives.
TEST_F(DistanceElevationTest, OnlyTheFlushIdCompletesTheFlush) {
  auto* client = Make<AutoPauseClient>();
  ConnectAll({client});
  ASSERT_TRUE(
      client->StartWorkoutTracking(Workout(1000), {SensorDataType::kAutoPause}, 0, 0, false));
  ASSERT_TRUE(client->Flush({SensorDataType::kAutoPause}));
  distance_elevation::Response ack;
  ack.set_request_id(client->last_flush_request_id());
  distance_elevation::Response with_record = ack;
  with_record.add_timestamped_data()->set_timestamp(5);
  auto data = MessageFrom(kAutoPauseAppId, 5, with_record);
  client->OnSensorData(&data);
  EXPECT_TRUE(client->flush_pending());
  auto done = MessageFrom(kAutoPauseAppId, 5, ack);
  client->OnSensorData(&done);
  EXPECT_FALSE(client->flush_pending());
}

class WellnessTest : public ClientsFixture {};

// Six records shrink to three events that alternate between detected and not detected, because a
// record that leaves the detected flag as it was is dropped. The previous state is the same in all
// six records, so it cannot tell them apart.
TEST_F(WellnessTest, SleepClassesPublishOnlyChanges) {
  auto* client = Make<SleepClient>();
  hsvq_hal::tarvix::Response response;
  response.set_provider_id(hsvq_hal::tarvix::PROVIDER_ID_DEFAULT);
  for (int state : {1, 0, 2, 3, 2, 1}) {
    auto* sleep = response.add_timestamped_data()->mutable_sleep_classifier_data();
    sleep->set_previous_state(hsvq_hal::tarvix::Response::SleepClassifierData::STATE_VALUE_0);
    sleep->set_new_state(
        static_cast<hsvq_hal::tarvix::Response::SleepClassifierData::State>(state));
  }
  auto message = MessageFrom(kTarvixAppId, 2, response);
  client->OnSensorData(&message);
  std::vector<RecordingCallback::Batch> batches = Batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].type, SensorEventType::kHealthEvent);
  std::vector<bool> detected;
  for (const auto& e : batches[0].events) {
    detected.push_back(std::get<SleepDetectedEvent>(e.value).detected);
  }
  EXPECT_EQ(detected, (std::vector<bool>{true, false, true}));
  // Another provider's response is not this client's.
  response.set_provider_id(hsvq_hal::tarvix::PROVIDER_ID_BODY_RESPONSE);
  auto other = MessageFrom(kTarvixAppId, 2, response);
  client->OnSensorData(&other);
  EXPECT_EQ(Batches().size(), 1u);
}

// One notification becomes one event that holds its usable points. Point 1 has no accuracy and is
// left out, which leaves the timestamps 10 and 12. Wire values are translated on the way:
// notification type 2 becomes kind 1, and accuracy 4 becomes 5.
TEST_F(WellnessTest, ElevatedNotificationKeepsThePointsWithAccuracy) {
  CalibrationManager calibrations(lock_, "/data/cal");
  auto* client = Make<HeartRateNotificationClient>(calibrations);
  hsvq_hal::tarvix::Response response;
  response.set_provider_id(hsvq_hal::tarvix::PROVIDER_ID_DEFAULT);
  auto* record = response.add_timestamped_data();
  record->set_timestamp(77);
  auto* data = record->mutable_heart_rate_notification_data();
  data->set_notification_type(
      hsvq_hal::tarvix::Response::HeartRateNotificationData::NOTIFICATION_TYPE_VALUE_2);
  for (int i = 0; i < 3; ++i) {
    auto* point = data->add_data_points();
    point->set_timestamp(10u + static_cast<uint64_t>(i));
    point->mutable_heart_rate_data()->set_bpm(120.0f + static_cast<float>(i));
    if (i != 1)
      point->mutable_heart_rate_data()->set_accuracy(hsvq_hal::hr::HeartRateData::ACCURACY_VALUE_4);
  }
  auto message = MessageFrom(kTarvixAppId, 2, response);
  client->OnSensorData(&message);
  std::vector<RecordingCallback::Batch> batches = Batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].type, SensorEventType::kHealthEvent);
  ASSERT_EQ(batches[0].events.size(), 1u);
  EXPECT_EQ(batches[0].events[0].accuracy, 5);
  const auto& event = std::get<HeartRateNotificationEvent>(batches[0].events[0].value);
  EXPECT_EQ(event.kind, 1);  // elevated
  ASSERT_EQ(event.data_points.size(), 2u);
  EXPECT_EQ(event.data_points[0].time_ns, 10);
  EXPECT_EQ(event.data_points[1].time_ns, 12);
  EXPECT_EQ(event.data_points[1].accuracy, 5);
}

// A goal is spent by its first report. The same message is delivered twice, but the first delivery
// publishes the event and removes goal 42, so the second finds no goal and adds no batch.
TEST_F(WellnessTest, TheBodyResponseGoalIsReportedOnce) {
  CalibrationManager calibrations(lock_, "/data/cal");
  auto* client = Make<BodyResponseClient>(calibrations);
  GoalConfig goal;
  goal.data_type = SensorDataType::kMsaAlwaysOn;
  goal.thresholds.push_back({GoalThreshold::ComparisonType::kGreaterThanOrEqual, 42, 3.0f});
  ASSERT_TRUE(client->SetBodyResponseNotification(goal));
  EXPECT_TRUE(client->HasBodyResponseNotificationGoal(42));
  hsvq_hal::tarvix::Response response;
  response.set_provider_id(hsvq_hal::tarvix::PROVIDER_ID_BODY_RESPONSE);
  auto* record = response.add_timestamped_data();
  record->set_timestamp(9);
  // The window record is added without values. Its presence is enough for the report, and the
  // event takes its id, comparison and threshold from the configured goal, with 3.0 delivered as
  // the integer 3.
  record->mutable_body_response_data()->add_msa_window_records();
  auto message = MessageFrom(kTarvixAppId, 2, response);
  client->OnSensorData(&message);
  client->OnSensorData(&message);
  std::vector<RecordingCallback::Batch> batches = Batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].type, SensorEventType::kGoalEvent);
  const auto& value = std::get<ThresholdEvent>(batches[0].events[0].value);
  EXPECT_EQ(value.goal_id, 42);
  EXPECT_EQ(value.comparison_type, 1);
  EXPECT_EQ(value.threshold_value, 3u);
  EXPECT_FALSE(client->HasBodyResponseNotificationGoal(42));
}

// Several pushes within one connection lead to a single request, and a disconnection makes the
// next connection send the timestamp again. Two connections therefore give two requests for three
// explicit pushes.
TEST_F(WellnessTest, SiteDataPushesTheBootTimestampOncePerConnection) {
  auto* client = Make<TarvixSiteDataClient>();
  ConnectAll({client});
  ASSERT_TRUE(client->PushCalibration());
  ASSERT_TRUE(client->PushCalibration());
  client->OnNanoappDisconnected();
  client->OnNanoappConnected();
  ASSERT_TRUE(client->PushCalibration());
  std::vector<TxRequest> sent = DecodeAll<TxRequest>(kTarvixAppId, 2);
  ASSERT_EQ(sent.size(), 2u);
  for (const TxRequest& r : sent) {
    EXPECT_EQ(r.push_configuration().timestamp_configuration().host_boot_timestamp_ns(),
              GetHostBootTimestampNano());
    EXPECT_EQ(r.provider_id(), hsvq_hal::tarvix::PROVIDER_ID_DEFAULT);
  }
  // Request ids carry on across the reconnection instead of starting over.
  EXPECT_EQ(sent[1].request_id(), sent[0].request_id() + 1);
}

class AlwaysOnTest : public ClientsFixture {};

// Unlike the workout client above, which streams at 1000 ms, these three ask for batching even at
// 500 ms. A latency rule shared with workout tracking would break this.
TEST_F(AlwaysOnTest, ShortLatencyStillAsksForBatching) {
  auto* spo2 = Make<NighttimeSpo2Client>();
  auto* skin = Make<SkinTempClient>();
  auto* udpa = Make<UdpaClient>();
  ConnectAll({spo2, skin, udpa});
  SensorTrackingConfig config = Workout(500);
  ASSERT_TRUE(spo2->StartAlwaysOnTracking(config, {SensorDataType::kNightTimeSpO2}));
  ASSERT_TRUE(skin->StartAlwaysOnTracking(config, {SensorDataType::kSkinTempAlwaysOn}));
  ASSERT_TRUE(udpa->StartAlwaysOnTracking(config, {SensorDataType::kUdpa}));
  // Takes the newest request for a nanoapp, so anything sent earlier, for example on connection,
  // does not affect the check.
  auto last = [&](uint64_t app) { return RequestsTo(app, 1).back(); };
  EXPECT_EQ(Decode<hsvq_hal::oem::nighttime_spo2::Request>(last(kNighttimeSpo2AppId))
                .request_data()
                .delivery_type(),
            hsvq_hal::DATA_DELIVERY_TYPE_BATCHING);
  EXPECT_EQ(Decode<hsvq_hal::oem::skin_temp::Request>(last(kSkinTempAppId))
                .request_data()
                .delivery_type(),
            hsvq_hal::DATA_DELIVERY_TYPE_BATCHING);
  EXPECT_EQ(Decode<hsvq_hal::oem::udpa::Request>(last(kUdpaAppId)).request_data().delivery_type(),
            hsvq_hal::DATA_DELIVERY_TYPE_BATCHING);
}

// Batches are recorded in the order of the OnSensorData calls, so indexes 0, 1 and 2 belong to the
// SpO2, skin temperature and UDPA clients. Reordering those calls means reordering the checks.
TEST_F(AlwaysOnTest, OnlySkinTemperatureCarriesAccuracyFive) {
  auto* spo2 = Make<NighttimeSpo2Client>();
  auto* skin = Make<SkinTempClient>();
  auto* udpa = Make<UdpaClient>();
  hsvq_hal::oem::nighttime_spo2::Response r1;
  r1.add_timestamped_data()->mutable_data()->set_data("ab");
  hsvq_hal::oem::skin_temp::Response r2;
  r2.add_timestamped_data()->mutable_data()->set_data("cd");
  hsvq_hal::oem::udpa::Response r3;
  r3.add_timestamped_data()->mutable_udpa_data();  // empty: an empty payload
  auto m1 = MessageFrom(kNighttimeSpo2AppId, 2, r1);
  auto m2 = MessageFrom(kSkinTempAppId, 2, r2);
  auto m3 = MessageFrom(kUdpaAppId, 2, r3);
  spo2->OnSensorData(&m1);
  skin->OnSensorData(&m2);
  udpa->OnSensorData(&m3);
  std::vector<RecordingCallback::Batch> batches = Batches();
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].events[0].accuracy, 0);
  EXPECT_EQ(batches[1].events[0].accuracy, 5);
  EXPECT_EQ(batches[2].events[0].accuracy, 0);
  EXPECT_EQ(batches[1].events[0].sensor_data_type, SensorDataType::kSkinTempAlwaysOn);
  EXPECT_TRUE(std::get<std::vector<uint8_t>>(batches[2].events[0].value).empty());
}

// The altitude service answers only once the test lets it.
struct AltitudeGate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void Open() {
    // The flag changes under the same mutex that the waiter holds while testing it, so the wake-up
    // cannot fall between its test and its sleep.
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

// Runs a trajectory client on controlled timers, with an altitude service that stays blocked until
// teardown. Fixes that need a new conversion therefore remain pending, and a test can count them
// without racing against an answer.
class TrajectoryTest : public ClientsFixture {
 protected:
  void SetUp() override {
    ClientsFixture::SetUp();
    OnAvailabilityAvailable({SensorDataType::kLocation}, 0);
    TrajectoryClient::Options options;
    options.timers = &timers_;
    options.log_fixes = false;
    // The lambda holds its own shared pointer to the gate, so the gate stays alive for as long as
    // the provider does. The requested timeout is ignored: the wait ends when the gate opens, and
    // the result is then a null service.
    options.altitude.provider = [gate = gate_](std::chrono::milliseconds) {
      std::unique_lock lock(gate->mutex);
      gate->cv.wait(lock, [&] { return gate->open; });
      return std::shared_ptr<AltitudeService>();
    };
    client_ = Make<TrajectoryClient>(std::move(options));
  }
  void TearDown() override {
    // The gate has to open before the base teardown. A provider call still waiting has no timeout
    // of its own, so a teardown that waited for it would hang.
    gate_->Open();
    ClientsFixture::TearDown();
  }
  static hsvq_hal::oem::trajectory::Response::GnssLocation* AddFix(
      hsvq_hal::oem::trajectory::Response& response, int32_t lat_e7) {
    auto* fix = response.add_locations();
    // The fix has already been added when the size is read, so the first one in a response gets
    // time 1001 and the second 1002.
    fix->set_host_time_ns(1000 + response.locations_size());
    fix->set_latitude_deg_e7(lat_e7);
    fix->set_longitude_deg_e7(0);
    fix->set_horizontal_accuracy_m(3.0f);
    fix->set_bearing_deg(90.0f);
    fix->set_altitude_m(100.0f);
    return fix;
  }
  // Collects events of one type from all batches so far, in publishing order, so the counts grow
  // over a test and are not per message.
  std::vector<SensorEvent> EventsOf(SensorDataType type) {
    std::vector<SensorEvent> found;
    for (const auto& b : Batches()) {
      for (const auto& e : b.events) {
        if (e.sensor_data_type == type) found.push_back(e);
      }
    }
    return found;
  }
  // Tells whether an acquiring status for the location was ever reported since the list was last
  // cleared. It searches the history, not the latest state, and takes the callback's mutex because
  // it reads the list directly.
  bool Acquiring() {
    std::lock_guard lock(callback_.mutex);
    for (const auto& entries : callback_.availability) {
      for (const Availability& a : entries) {
        if (a.sensor_data_type == SensorDataType::kLocation &&
            a.status == Availability::Status::kAcquiring) {
          return true;
        }
      }
    }
    return false;
  }

  std::shared_ptr<AltitudeGate> gate_ = std::make_shared<AltitudeGate>();
  TrajectoryClient* client_ = nullptr;
};

// 1e-7 degree of latitude is about 0.0111 m.
constexpr int32_t kMetresE7 = 90;

// The conversion is a geoid height of 30 m at latitude and longitude 0, usable within 200 m. A fix
// about 150 m away uses it at once, and the altitude above sea level is 100 - 30 = 70 m. A fix
// about 250 m away needs a new conversion.
TEST_F(TrajectoryTest, AFixWithinTheConversionConvertsAndOneOutsideHoldsTheRest) {
  ASSERT_TRUE(client_->StartWorkoutTracking(
      Workout(1000), {SensorDataType::kLocation, SensorDataType::kOemLocation}, 0, 0, false));
  client_->OnGeoidHeightReceivedCallback(true, 30.0, 0.0, 0.0, 200.0f);
  hsvq_hal::oem::trajectory::Response near;
  AddFix(near, 150 * kMetresE7);
  auto m1 = MessageFrom(kTrajectoryAppId, 2, near);
  client_->OnSensorData(&m1);
  std::vector<SensorEvent> oem = EventsOf(SensorDataType::kOemLocation);
  ASSERT_EQ(oem.size(), 1u);
  hsvq_hal::oem::location::LocationData converted;
  const auto& bytes = std::get<std::vector<uint8_t>>(oem[0].value);
  ASSERT_TRUE(converted.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
  EXPECT_FLOAT_EQ(converted.altitude_msl_m(), 70.0f);
  EXPECT_EQ(client_->num_msl_conversions(), 0u);

  hsvq_hal::oem::trajectory::Response far;
  AddFix(far, 250 * kMetresE7);
  AddFix(far, 10 * kMetresE7);  // within range, but behind the waiting one
  auto m2 = MessageFrom(kTrajectoryAppId, 2, far);
  client_->OnSensorData(&m2);
  // Plain locations do not wait for a conversion, so all three fixes are out, while the OEM form
  // remains at one. The two waiting fixes share one conversion request. The nearer one is held as
  // well, because overtaking would publish OEM locations out of order.
  EXPECT_EQ(EventsOf(SensorDataType::kOemLocation).size(), 1u);
  EXPECT_EQ(EventsOf(SensorDataType::kLocation).size(), 3u);
  EXPECT_EQ(client_->pending_locations(), 2u);
  EXPECT_EQ(client_->num_msl_conversions(), 1u);
}

// The OEM location is derived from the plain one and is refused without it, whereas the test above
// starts with both. The second start differs from accepted ones in its exercise type, 95, which is
// refused even for the plain location.
TEST_F(TrajectoryTest, OemLocationAloneOrPreparingIsRefused) {
  EXPECT_FALSE(
      client_->StartWorkoutTracking(Workout(1000), {SensorDataType::kOemLocation}, 0, 0, false));
  EXPECT_FALSE(
      client_->StartWorkoutTracking(Workout(1000, 95), {SensorDataType::kLocation}, 0, 0, false));
}

TEST_F(TrajectoryTest, AcquiringAfterTenSecondsWithoutAFixAndAtOnceOnGnssLoss) {
  ASSERT_TRUE(
      client_->StartWorkoutTracking(Workout(1000), {SensorDataType::kLocation}, 0, 0, false));
  // Timer values are nanoseconds. This stops one short of 10,000,000,000, so the next step of 1
  // reaches ten seconds exactly and pins the limit from both sides.
  timers_.Advance(9999999999u);
  EXPECT_FALSE(Acquiring());
  timers_.Advance(1);
  EXPECT_TRUE(Acquiring());

  // A fix makes the location available; a loss reports acquiring at once.
  hsvq_hal::oem::trajectory::Response fix;
  AddFix(fix, 0);
  auto m1 = MessageFrom(kTrajectoryAppId, 2, fix);
  client_->OnSensorData(&m1);
  {
    // The timeout's report is still in the history and would satisfy the last check by itself, so
    // it is cleared before the loss is delivered.
    std::lock_guard lock(callback_.mutex);
    callback_.availability.clear();
  }
  hsvq_hal::oem::trajectory::Response loss;
  // Calling the mutable accessor is enough to mark the loss as present, although the message has
  // no content. Time is not advanced afterwards, which shows that the report does not wait for the
  // timer.
  loss.mutable_gnss_loss();
  auto m2 = MessageFrom(kTrajectoryAppId, 2, loss);
  client_->OnSensorData(&m2);
  EXPECT_TRUE(Acquiring());
}

TEST_F(TrajectoryTest, AFixBeforeTenSecondsCancelsTheAcquiringReport) {
  ASSERT_TRUE(
      client_->StartWorkoutTracking(Workout(1000), {SensorDataType::kLocation}, 0, 0, false));
  hsvq_hal::oem::trajectory::Response fix;
  AddFix(fix, 0);
  auto m1 = MessageFrom(kTrajectoryAppId, 2, fix);
  client_->OnSensorData(&m1);
  // Twenty seconds is twice the delay, so a timer that the fix had failed to cancel would have
  // fired by now.
  timers_.Advance(20000000000u);
  EXPECT_FALSE(Acquiring());
  ASSERT_EQ(EventsOf(SensorDataType::kLocation).size(), 1u);
}

// Fixes carry the user's position: the log shows them except on a user build
// ("ro.build.type" is set once per test's root).
class FixLogTest : public TrajectoryTest {
 protected:
  // Whether a fix and its conversion were written to the log.
  std::pair<bool, bool> LoggedOn(const char* build) {
    // The property is set before the client is made, and log_fixes is left at its default, so the
    // build type decides about logging. The client from SetUp has logging switched off explicitly
    // and cannot serve here.
    EXPECT_TRUE(android::base::SetProperty("ro.build.type", build));
    TrajectoryClient::Options options;
    options.timers = &timers_;
    auto* client = Make<TrajectoryClient>(std::move(options));
    EXPECT_TRUE(client->StartWorkoutTracking(
        Workout(1000), {SensorDataType::kLocation, SensorDataType::kOemLocation}, 0, 0, false));
    client->OnGeoidHeightReceivedCallback(true, 30.0, 0.0, 0.0, 200.0f);
    hsvq_hal::oem::trajectory::Response response;
    AddFix(response, 1234);
    auto message = MessageFrom(kTrajectoryAppId, 2, response);
    // The capture begins just before the delivery, so the result covers what this one call logs.
    vek::android_log::ScopedCapture capture;
    client->OnSensorData(&message);
    // The converted location is published on both builds. A missing log line on a user build
    // therefore means suppressed logging, not a conversion that never happened.
    EXPECT_EQ(EventsOf(SensorDataType::kOemLocation).size(), 1u);
    // The first line shows time 1001, latitude 1234, longitude 0, accuracy 3, bearing 90 and the
    // raw altitude 100. The second shows the converted altitude, 100 - 30 = 70. Latitude 1234 is
    // roughly 14 m from the origin, well within the 200 m of the conversion.
    return {capture.Contains("$GNSS,,1001,1234,0,3,,,90,,100,,"),
            capture.Contains("$OEM-Location,1234,0,3,90,70,0")};
  }
};

TEST_F(FixLogTest, LoggedOnAUserdebugBuild) {
  EXPECT_EQ(LoggedOn("userdebug"), std::make_pair(true, true));
}

TEST_F(FixLogTest, NotLoggedOnAUserBuild) {
  EXPECT_EQ(LoggedOn("user"), std::make_pair(false, false));
}

class RelayTest : public ClientsFixture {};

// Both clients go through the same start, pause and stop. Without the flag the offload client
// sends nothing for the first two and still sends the stop, one request in total. The water client
// sends three, and its pause goes out as a stop.
TEST_F(RelayTest, OffloadStreamsOnlyWithTheFlagAndStopsAlways) {
  auto* offload = Make<OffloadingClient>();
  auto* water = Make<WaterDetectionClient>();
  ConnectAll({offload, water});
  SensorTrackingConfig config = Workout(1000, 11);
  for (SensorClient* c : std::vector<SensorClient*>{offload, water}) {
    ASSERT_TRUE(c->StartWorkoutTracking(config, {}, 0, 0, false));
    ASSERT_TRUE(c->PauseWorkoutTracking(10));
    ASSERT_TRUE(c->StopWorkoutTracking({SensorDataType::kDistanceWorkout}));
  }
  std::vector<hsvq_hal::rts::Request> to_offload =
      DecodeAll<hsvq_hal::rts::Request>(kOffloadingAppId, 1);
  ASSERT_EQ(to_offload.size(), 1u);
  EXPECT_TRUE(to_offload[0].has_stop_streaming());
  using WaterRequest = hsvq_hal::water_detection_exercise_type::Request;
  std::vector<WaterRequest> to_water = DecodeAll<WaterRequest>(kWaterDetectionAppId, 3);
  ASSERT_EQ(to_water.size(), 3u);
  EXPECT_EQ(to_water[0].start_workout().exercise_type(), 11);
  EXPECT_TRUE(to_water[1].has_stop_workout());  // the pause
  EXPECT_TRUE(to_water[2].has_stop_workout());
  // The offload stream's start follows the flag.
  config.offloaded_wear_comms = true;
  ASSERT_TRUE(offload->StartWorkoutTracking(config, {}, 0, 0, false));
  to_offload = DecodeAll<hsvq_hal::rts::Request>(kOffloadingAppId, 2);
  ASSERT_EQ(to_offload.size(), 2u);
  EXPECT_TRUE(to_offload[1].has_start_streaming());
}

// There is no ConnectAll here: the client reports itself connected from the start and accepts the
// whole workout sequence.
TEST_F(RelayTest, TheZombieAcceptsAveragePaceWithoutAnyNanoapp) {
  auto* zombie = Make<ZombieClient>();
  EXPECT_TRUE(zombie->connected());
  EXPECT_TRUE(
      zombie->StartWorkoutTracking(Workout(1000), {SensorDataType::kAveragePace}, 0, 0, false));
  EXPECT_TRUE(zombie->PauseWorkoutTracking(1));
  EXPECT_TRUE(zombie->ResumeWorkoutTracking(2));
  EXPECT_TRUE(zombie->StopWorkoutTracking({SensorDataType::kAveragePace}));
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation::test
