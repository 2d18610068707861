// The sensor publisher on the nanoapp harness over the health metrics
// library: the health service's messages as protobuf writes them, sensor
// batches in their CHRE layout, the updates the host receives read back with
// protobuf, and the exercise announcements.

#include <string>
#include <utility>
#include <vector>

#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "hmo/host_messenger.h"
#include "hmo/timer.h"
#include "hmo_msg.pb.h"
#include "host_messages.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pw_log/host_sink.h"
#include "sensor_publisher/sensor_publisher_app.h"

namespace {

using chre::SensorPublisherApp;
using hmo::CanonicalType;
using namespace chre::sensor_publisher;

constexpr uint16_t kHeartRateEvent = 0x01C1;
constexpr uint16_t kStepCounterEvent = 0x0118;
constexpr uint16_t kCadenceEvent = 0x01D0;
constexpr int kHeartRate = 102, kStepsPerMinute = 105, kSteps = 301, kActiveDuration = 701;
constexpr int kStartCmd = 1, kStopCmd = 2;
constexpr uint8_t kContinuous = 1;  // chre::SensorMode
constexpr uint8_t kOff = 0;

struct RecordingAnnouncer : ExerciseAnnouncer {
  bool Announce(uint8_t type, bool ended) override {
    announcements.push_back({type, ended});
    return true;
  }
  std::vector<std::pair<uint8_t, bool>> announcements;
};

// Host time is CHRE time.
struct SameClock : hmo::HostTimeTransformer {
  uint64_t TransformToHostTimeNs(uint64_t chre_time_ns) override { return chre_time_ns; }
};

CanonicalType Type(int t) { return static_cast<CanonicalType>(t); }

class SensorPublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hmo::SetHostTimeTransformerOverride(&clock_);
    hmo::GetHostMessenger().SetHostEndpoint(0);
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  void TearDown() override {
    hmo::GetHostMessenger().SetHostEndpoint(0);
    hmo::SetHostTimeTransformerOverride(nullptr);
  }
  SensorPublisherAppManager& manager() { return *SensorPublisherApp::manager(); }
  void Run(std::function<void()> fn) { harness_.RunIn(instance_, std::move(fn)); }
  uint32_t Handle(uint8_t type) {
    uint32_t handle = 0;
    Run([&] { chreSensorFindDefault(type, &handle); });
    return handle;
  }

  // The health service's messages.
  void FromHost(uint32_t type, const std::string& bytes) {
    harness_.SendFromHost(kSensorPublisherAppId, type, hmo::kHealthServiceHostEndpoint,
                          {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
  void SetHostId() { FromHost(7, {}); }
  // Streaming, for a running workout unless another exercise is given.
  static hmo::msg::SetTracking Tracking(int type, int command, std::vector<int> derivations,
                                        int exercise = 2) {
    hmo::msg::SetTracking m;
    m.set_canonical_type(static_cast<hmo::msg::CanonicalType>(type));
    m.set_command(static_cast<hmo::msg::TrackingCommand>(command));
    for (int d : derivations) m.add_derivations(static_cast<hmo::msg::DataTypeDerivation>(d));
    m.mutable_tracking_config()->set_exercise_type(static_cast<hmo::msg::ExerciseType>(exercise));
    m.mutable_tracking_config()->set_batching_period_s(0);
    return m;
  }
  void SetTracking(const hmo::msg::SetTracking& m) { FromHost(1, m.SerializeAsString()); }

  // Whole messages of one tag the host received, in order.
  std::vector<std::string> HostMessages(uint32_t tag) const {
    return hmo_test::JoinedHostMessages(harness_, tag);
  }
  // Every update the host received for one metric.
  std::vector<hmo::msg::FlatDataUpdate> Updates(int type) const {
    std::vector<hmo::msg::FlatDataUpdate> updates;
    for (const std::string& bytes : HostMessages(7)) {
      hmo::msg::FlatDataUpdates message;
      EXPECT_TRUE(message.ParseFromString(bytes));
      if (message.canonical_type() != type) continue;
      for (const auto& u : message.data_updates()) updates.push_back(u);
    }
    return updates;
  }

  SameClock clock_;
  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  RecordingAnnouncer announcer_;
  fitness::testing::Testable<SensorPublisherApp> app_{announcer_};
  uint16_t instance_ = 0;
};

// The health service names itself, starts tracking heart rate for a run and
// stops it: the sensor is configured as the metric needs, readings reach the
// host with their quality, and the workout is announced and ended.
TEST_F(SensorPublisherTest, AHostMessageStartsTrackingAndConfiguresTheSensor) {
  SetHostId();
  std::vector<int> capable_types;  // canonical types that reported capabilities
  for (const std::string& bytes : HostMessages(1)) {
    hmo::msg::CanonicalTypeCapabilities c;
    ASSERT_TRUE(c.ParseFromString(bytes));
    capable_types.push_back(c.canonical_type());
    if (c.canonical_type() == kHeartRate) {
      EXPECT_EQ(c.exercise_types_size(), 94);  // all but scuba diving and water polo
    }
  }
  EXPECT_EQ(capable_types,
            (std::vector<int>{kHeartRate, kSteps, kStepsPerMinute, kActiveDuration}));

  SetTracking(Tracking(kHeartRate, kStartCmd, {10}));
  const auto configures = sensors_.Configures(193);
  ASSERT_EQ(configures.size(), 1u);
  EXPECT_EQ(configures[0].mode, kContinuous);
  EXPECT_EQ(configures[0].interval, 1'000'000'000u);
  EXPECT_EQ(configures[0].latency, 0u);
  EXPECT_EQ(announcer_.announcements, (std::vector<std::pair<uint8_t, bool>>{{2, false}}));

  // The heart-rate sensor's accuracy, the batch's, reaches the host one step
  // up (the service's scale for a heart rate's confidence): the least
  // confident reading is told from the most confident one, whose 5 is the
  // wire's "no accuracy" and leaves the field out; no heart rate, or an
  // unreliable one, is 1 (off the body).
  struct Case {
    uint8_t sensor_accuracy;
    float bpm;
    int host_accuracy;  // 5: the field left out
  };
  const Case cases[] = {{3, 0.0f, 1},  {3, 71.0f, 4}, {4, 72.0f, 5}, {2, 124.0f, 3},
                        {1, 73.0f, 2}, {0, 74.0f, 1}, {5, 75.0f, 1}};
  uint64_t t = 1000;
  for (const Case& c : cases) {
    harness_.PostEvent(instance_, kHeartRateEvent,
                       nanoapp_test::FloatBatch(t, Handle(193), c.sensor_accuracy, {{0, c.bpm}}));
    t += 1'000'000'000;
  }
  const auto updates = Updates(kHeartRate);
  ASSERT_EQ(updates.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int accuracy = updates[i].has_accuracy() ? updates[i].accuracy() : 5;
    EXPECT_EQ(accuracy, cases[i].host_accuracy)
        << cases[i].bpm << " bpm at the sensor's accuracy " << int{cases[i].sensor_accuracy};
    EXPECT_EQ(updates[i].volatile_base_value_float(), cases[i].bpm);
  }
  EXPECT_FALSE(updates[2].has_accuracy());

  SetTracking(Tracking(kHeartRate, kStopCmd, {10}));
  ASSERT_EQ(sensors_.Configures(193).size(), 2u);
  EXPECT_EQ(sensors_.Configures(193)[1].mode, kOff);
  EXPECT_EQ(announcer_.announcements.back(), (std::pair<uint8_t, bool>{0, true}));
}

TEST_F(SensorPublisherTest, TrackingHeartRateTwiceConfiguresOnce) {
  Run([&] {
    manager().StartTracking(Type(kHeartRate), hmo::ExerciseType::EXERCISE_TYPE_NONE);
    manager().StartTracking(Type(kHeartRate), hmo::ExerciseType::EXERCISE_TYPE_NONE);
  });
  EXPECT_EQ(sensors_.Configures(193).size(), 1u);
  pw::log_host::ScopedCapture logs;
  Run([&] {
    manager().StopTracking(Type(kHeartRate));
    manager().StopTracking(Type(kHeartRate));
  });
  EXPECT_EQ(sensors_.Configures(193).size(), 2u);
  EXPECT_EQ(logs.Count("Trying to unsubscribe from HR sensor when not subscribed"), 1u);
}

TEST_F(SensorPublisherTest, AWorkoutTypeIsAnnouncedOnceAndEndedByTypeZero) {
  Run([&] {
    manager().StartTracking(Type(kHeartRate), hmo::ExerciseType::EXERCISE_TYPE_RUNNING);
    manager().StartTracking(Type(kSteps), hmo::ExerciseType::EXERCISE_TYPE_RUNNING);
  });
  EXPECT_EQ(announcer_.announcements, (std::vector<std::pair<uint8_t, bool>>{{2, false}}));
  Run([&] {
    manager().StartTracking(Type(kStepsPerMinute), hmo::ExerciseType::EXERCISE_TYPE_NONE);
  });
  EXPECT_EQ(announcer_.announcements.back(), (std::pair<uint8_t, bool>{0, true}));
  EXPECT_FALSE(manager().exercise_announced());
}

// Each step-counter reading is one step; cadence readings are truncated and
// never below 0, and carry the workout's steps per minute as its average
// (a segment under a second old gives 0).
TEST_F(SensorPublisherTest, StepsCountAndCadenceCarriesTheWorkoutAverage) {
  SetHostId();
  auto duration = Tracking(kActiveDuration, kStartCmd, {41, 42});
  duration.set_start_timestamp_ms(static_cast<int64_t>(harness_.NowNs() / 1'000'000));
  duration.set_workout_duration_ms(120'000);
  duration.set_segment_duration_ms(0);
  SetTracking(duration);
  auto steps = Tracking(kSteps, kStartCmd, {21, 22});
  steps.mutable_workout_offset()->set_int_value(297);
  steps.mutable_segment_offset()->set_int_value(47);
  SetTracking(steps);
  EXPECT_EQ(sensors_.Configures(24).size(), 1u);
  harness_.PostEvent(
      instance_, kStepCounterEvent,
      nanoapp_test::Uint64Batch(harness_.NowNs(), Handle(24), 3, {{0, 1}, {0, 1}, {0, 1}}));
  EXPECT_EQ(manager().steps().workout_total(), 300);
  EXPECT_EQ(manager().steps().segment_total(), 50);

  SetTracking(Tracking(kStepsPerMinute, kStartCmd, {10, 11, 12}));
  harness_.PostEvent(
      instance_, kCadenceEvent,
      nanoapp_test::FloatBatch(harness_.NowNs(), Handle(208), 3, {{0, -3.7f}, {10, 98.9f}}));
  std::vector<int> values;
  for (const auto& u : Updates(kStepsPerMinute)) {
    if (u.has_volatile_base_value_int())
      values.push_back(static_cast<int>(u.volatile_base_value_int()));
  }
  EXPECT_EQ(values, (std::vector<int>{0, 98}));
  const auto& cadence = manager().cadence();
  EXPECT_EQ(cadence.workout_stats().count(), 2);
  EXPECT_EQ(cadence.workout_stats().running_average(), 150.0);  // 300 steps in 120 s
  EXPECT_EQ(cadence.segment_stats().running_average(), 0.0);
}

}  // namespace
