// The sensor publisher on the nanoapp harness over recording consumers:
// tracking requests, sensor batches in their CHRE layout, the samples the
// consumers receive and the exercise announcements.

#include <cmath>

#include "fitness_doubles/recording_consumer.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "sensor_publisher/sensor_publisher_app.h"

namespace {

using chre::SensorPublisherApp;
using fitness::CanonicalType;
using fitness::RecordingConsumer;
using namespace chre::sensor_publisher;

constexpr uint16_t kHeartRateEvent = 0x01C1;
constexpr uint16_t kCadenceEvent = 0x01D0;

struct RecordingAnnouncer : ExerciseAnnouncer {
  bool Announce(uint8_t type, bool ended) override {
    announcements.push_back({type, ended});
    return true;
  }
  std::vector<std::pair<uint8_t, bool>> announcements;
};

CanonicalType Type(uint32_t t) { return static_cast<CanonicalType>(t); }

class SensorPublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fitness::testing::CaptureSamples();
    fitness::testing::ClearSamples();
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  SensorPublisherAppManager& manager() { return *SensorPublisherApp::manager(); }
  void Run(std::function<void()> fn) { harness_.RunIn(instance_, std::move(fn)); }
  uint32_t Handle(uint8_t type) {
    uint32_t handle = 0;
    Run([&] { chreSensorFindDefault(type, &handle); });
    return handle;
  }

  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  RecordingConsumer heart_rate_{Type(kHeartRate)};
  RecordingConsumer steps_{Type(kSteps)};
  RecordingConsumer cadence_{Type(kStepsPerMinute)};
  RecordingConsumer duration_{Type(kActiveDuration)};
  RecordingAnnouncer announcer_;
  fitness::testing::Testable<SensorPublisherApp> app_{
      Consumers{heart_rate_, steps_, cadence_, duration_}, announcer_};
  uint16_t instance_ = 0;
};

TEST_F(SensorPublisherTest, TrackingHeartRateTwiceConfiguresOnce) {
  Run([&] {
    manager().StartTracking(Type(kHeartRate), 0);
    manager().StartTracking(Type(kHeartRate), 0);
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
    manager().StartTracking(Type(kHeartRate), 2);
    manager().StartTracking(Type(kSteps), 2);
  });
  EXPECT_EQ(announcer_.announcements, (std::vector<std::pair<uint8_t, bool>>{{2, false}}));
  Run([&] { manager().StartTracking(Type(kStepsPerMinute), 0); });
  EXPECT_EQ(announcer_.announcements.back(), (std::pair<uint8_t, bool>{0, true}));
  EXPECT_FALSE(manager().exercise_announced());
}

TEST_F(SensorPublisherTest, ReadingsBecomeSamplesWithTheirQuality) {
  harness_.PostEvent(instance_, kHeartRateEvent,
                     nanoapp_test::FloatBatch(1000, Handle(193), 3, {{0, 0.0f}, {10, 71.0f}}));
  harness_.PostEvent(instance_, kCadenceEvent,
                     nanoapp_test::FloatBatch(2000, Handle(208), 3, {{0, -3.7f}, {10, 98.9f}}));
  const auto hr = fitness::testing::SamplesOf(Type(kHeartRate));
  ASSERT_EQ(hr.size(), 2u);
  EXPECT_EQ(hr[0].sample.status, 1);
  EXPECT_EQ(hr[1].sample.status, 5);
  const auto cadence = fitness::testing::SamplesOf(Type(kStepsPerMinute));
  ASSERT_EQ(cadence.size(), 2u);
  EXPECT_EQ(cadence[0].sample.value, 0.0f);
  EXPECT_EQ(cadence[1].sample.value, 98.0f);
}

TEST_F(SensorPublisherTest, CadenceCarriesWorkoutAndSegmentAverages) {
  steps_.workout_total = 300;
  duration_.workout_duration_s = 120;
  steps_.segment_total = 50;
  duration_.segment_duration_s = 0;  // under a second gives 0
  harness_.PostEvent(instance_, kCadenceEvent,
                     nanoapp_test::FloatBatch(2000, Handle(208), 3, {{0, 100.0f}}));
  const auto cadence = fitness::testing::SamplesOf(Type(kStepsPerMinute));
  ASSERT_EQ(cadence.size(), 1u);
  EXPECT_TRUE(cadence[0].with_averages);
  EXPECT_FLOAT_EQ(cadence[0].average_workout, 150.0f);
  EXPECT_FLOAT_EQ(cadence[0].average_segment, 0.0f);
}

}  // namespace
