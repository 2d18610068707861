// The activity recognition nanoapp on the nanoapp harness, over the
// algorithm's and the filter's stand-ins: low-latency clients, off-wrist
// synthetic predictions on the virtual clock, the override and the filter.

#include <cstring>

#include "activity_wear/activity_recognition_app.h"
#include "chre/core/sensor_request.h"
#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "fitness_doubles/activity_double.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pw_log/host_sink.h"

namespace {

using chre::ActivityRecognitionApp;
using fitness::doubles::ActivityRecognitionDouble;
using fitness::doubles::VehicleSleepFilterDouble;
using fitness::testing::PublishedActivities;
using nanoapp_test::Harness;
using nanoapp_test::RecordingNanoapp;

constexpr uint64_t kSecond = 1'000'000'000;

struct ByteReading {
  uint32_t delta_ns;
  uint8_t value;
  uint8_t padding[3];
};

std::vector<uint8_t> ByteBatch(uint64_t base_ns, const std::vector<uint8_t>& values) {
  chreSensorDataHeader header{base_ns, 1, static_cast<uint16_t>(values.size()), 3, 0};
  std::vector<uint8_t> bytes(sizeof(header) + values.size() * sizeof(ByteReading));
  std::memcpy(bytes.data(), &header, sizeof(header));
  for (size_t i = 0; i < values.size(); ++i) {
    ByteReading reading{0, values[i], {}};
    std::memcpy(bytes.data() + sizeof(header) + i * sizeof(reading), &reading, sizeof(reading));
  }
  return bytes;
}

// The on-body detector's batch: float readings, 0 off the body.
std::vector<uint8_t> OnBodyBatch(uint64_t base_ns, const std::vector<float>& values) {
  std::vector<nanoapp_test::FloatReading> readings;
  for (float v : values) readings.push_back({0, v});
  return nanoapp_test::FloatBatch(base_ns, 1, 3, readings);
}

class ActivityRecognitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PublishedActivities().clear();
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
    client_id_ = harness_.Start(client_);
  }
  void Emit(int64_t timestamp_ns, uint8_t activity) {
    harness_.runtime().RunInNanoapp(instance_, [&] { algorithm_.Emit(timestamp_ns, activity); });
  }
  void FromClient(uint16_t event_type) {
    harness_.RunIn(client_id_, [&] { chreSendEvent(event_type, nullptr, nullptr, instance_); });
  }
  // Activities the client received as event 0x8004.
  std::vector<tarvix::extensions::ActivityRecognitionResult> Received() const {
    std::vector<tarvix::extensions::ActivityRecognitionResult> out;
    for (const auto& event : client_.events) {
      if (event.event_type != fitness::kEventActivityResult) continue;
      tarvix::extensions::ActivityRecognitionResult result;
      std::memcpy(&result, event.data.data(), sizeof(result));
      out.push_back(result);
    }
    return out;
  }
  void Accel(uint64_t base_ns, std::vector<uint32_t> deltas) {
    std::vector<nanoapp_test::ThreeAxisReading> readings;
    for (uint32_t delta : deltas) readings.push_back({delta, 0, 0, 9.8f});
    harness_.PostEvent(instance_, fitness::kEventAccelerometer,
                       nanoapp_test::ThreeAxisBatch(base_ns, 1, 3, readings));
  }
  chre::SensorMode LastAccelMode() const {
    return static_cast<chre::SensorMode>(
        sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER).back().mode);
  }
  void Debug(uint32_t type, std::vector<uint8_t> body) {
    harness_.SendFromHost(fitness::kActivityRecognitionAppId, type, fitness::kCliEndpoint, body);
  }

  Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  ActivityRecognitionDouble algorithm_;
  VehicleSleepFilterDouble filter_;
  fitness::testing::Testable<ActivityRecognitionApp> app_{
      chre::activity_wear::ActivityRecognitionAppManager::Dependencies{&filter_, &algorithm_}};
  RecordingNanoapp client_{"client", fitness::kAutopauseAppId,
                           sizeof(tarvix::extensions::ActivityRecognitionResult)};
  uint16_t instance_ = 0;
  uint16_t client_id_ = 0;
};

TEST_F(ActivityRecognitionTest, StartsTheOnBodyDetectorAndTheAccelerometerAtTheAlgorithmsRate) {
  const auto accel = sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER);
  ASSERT_EQ(accel.size(), 1u);
  EXPECT_EQ(accel[0].interval, algorithm_.interval_ns);
  EXPECT_EQ(accel[0].latency, algorithm_.latency_ns);
  ASSERT_EQ(sensors_.Configures(fitness::kSensorOnBody).size(), 1u);
  EXPECT_EQ(sensors_.Configures(fitness::kSensorOnBody)[0].latency, 0u);
}

TEST_F(ActivityRecognitionTest, AClientRegisteringTwiceGetsEachPredictionOnce) {
  FromClient(fitness::kEventLowLatencyRegister);
  FromClient(fitness::kEventLowLatencyRegister);
  Emit(100, 3);
  Emit(200, 8);  // published as 11
  const auto received = Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].timestamp_ns, 100u);
  EXPECT_EQ(received[0].activity, 3u);
  EXPECT_EQ(received[1].activity, 11u);
  ASSERT_EQ(PublishedActivities().size(), 2u);
  EXPECT_EQ(PublishedActivities()[1].activity, 11u);

  FromClient(fitness::kEventLowLatencyUnregister);
  Emit(300, 1);
  EXPECT_EQ(Received().size(), 2u);
  EXPECT_EQ(PublishedActivities().size(), 3u);  // still published to the system
}

TEST_F(ActivityRecognitionTest, ActivityMappingsBothWays) {
  struct Case {
    uint8_t algorithm;
    uint32_t published;
  };
  for (const Case& c : {Case{0, 0}, Case{7, 7}, Case{8, 11}, Case{9, 8}, Case{10, 9}, Case{11, 10},
                        Case{12, 11}, Case{200, 11}}) {
    EXPECT_EQ(chre::activity_wear::MapToChreRecognizedActivity(c.algorithm), c.published)
        << int(c.algorithm);
  }
  for (uint32_t published = 0; published <= 10; ++published) {
    EXPECT_EQ(chre::activity_wear::MapToChreRecognizedActivity(
                  chre::activity_wear::MapToTarvixRecognizedActivity(published)),
              published);
  }
  EXPECT_EQ(chre::activity_wear::MapToTarvixRecognizedActivity(11), 12);
}

TEST_F(ActivityRecognitionTest,
       OffTheWristFor30SecondsTheAccelerometerStopsAndSyntheticPredictionsFollow) {
  FromClient(fitness::kEventLowLatencyRegister);
  const uint64_t off_at = 10 * kSecond;
  harness_.PostEvent(instance_, fitness::kEventOnBody, OnBodyBatch(off_at, {0}));
  // 29.9 s of accelerometer time after going off the wrist.
  Accel(off_at, {0});
  Accel(off_at + 29'000'000'000u, {0, 900'000'000u});
  EXPECT_EQ(LastAccelMode(), chre::SensorMode::ActiveContinuous);
  EXPECT_FALSE(app_.manager()->override_timer_running());
  // The batch reaching 30 s stops it.
  Accel(off_at + 29'900'000'000u, {100'000'000u});
  EXPECT_EQ(LastAccelMode(), chre::SensorMode::Off);
  EXPECT_TRUE(app_.manager()->override_timer_running());

  harness_.AdvanceBy(std::chrono::milliseconds(1279));
  EXPECT_TRUE(Received().empty());
  harness_.AdvanceBy(std::chrono::milliseconds(1280 * 2 + 10));
  auto received = Received();
  ASSERT_EQ(received.size(), 3u);
  for (const auto& result : received) EXPECT_EQ(result.activity, 11u);  // synthetic 12
  // 1.28 s apart, to the kernel tick.
  EXPECT_NEAR(double(received[1].timestamp_ns - received[0].timestamp_ns), 1.28e9, 1e5);

  // Back on the wrist: accelerometer on, no more synthetic predictions.
  harness_.PostEvent(instance_, fitness::kEventOnBody, OnBodyBatch(harness_.NowNs(), {2.0f}));
  EXPECT_EQ(LastAccelMode(), chre::SensorMode::ActiveContinuous);
  EXPECT_FALSE(app_.manager()->override_timer_running());
  harness_.AdvanceBy(std::chrono::seconds(10));
  EXPECT_EQ(Received().size(), 3u);
}

TEST_F(ActivityRecognitionTest, ARedundantOnBodyReadingEndsTheBatch) {
  pw::log_host::ScopedCapture logs;
  harness_.PostEvent(instance_, fitness::kEventOnBody, OnBodyBatch(kSecond, {0, 0, 1}));
  EXPECT_TRUE(app_.manager()->off_wrist());  // the 1 after the repeat is ignored
  EXPECT_EQ(logs.Count("Redundant LLOB event received."), 1u);
}

TEST_F(ActivityRecognitionTest, TheOverrideRewritesTimerAndAlgorithmPredictions) {
  FromClient(fitness::kEventLowLatencyRegister);
  Debug(2, {1, 3});
  EXPECT_EQ(app_.manager()->overridden_activity(), std::optional<uint8_t>(3));
  Emit(1, 5);
  harness_.PostEvent(instance_, fitness::kEventOnBody, OnBodyBatch(0, {0}));
  Accel(30 * kSecond, {0});
  harness_.AdvanceBy(std::chrono::milliseconds(1290));
  auto received = Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].activity, 3u);
  EXPECT_EQ(received[1].activity, 3u);

  Debug(2, {1, 13});  // out of range: override cleared
  EXPECT_FALSE(app_.manager()->overridden_activity().has_value());
  Debug(2, {1, 4});
  Debug(2, {0});
  EXPECT_FALSE(app_.manager()->overridden_activity().has_value());
  // Only the command-line endpoint is heard.
  harness_.SendFromHost(fitness::kActivityRecognitionAppId, 1, 0x1234, std::vector<uint8_t>{0});
  EXPECT_TRUE(app_.manager()->algorithm_enabled());
  Debug(1, {0});
  EXPECT_FALSE(app_.manager()->algorithm_enabled());
  const size_t samples = algorithm_.log.Count(ActivityRecognitionDouble::kAddAccelerometerSample);
  Accel(harness_.NowNs(), {0});
  EXPECT_EQ(algorithm_.log.Count(ActivityRecognitionDouble::kAddAccelerometerSample), samples);
}

TEST_F(ActivityRecognitionTest, TheWellnessSleepStateFeedsTheFilter) {
  RecordingNanoapp wellness("wellness", fitness::kWellnessAppId);
  RecordingNanoapp other("other", fitness::AppId(0x6C009999));
  const uint16_t wellness_id = harness_.Start(wellness);
  const uint16_t other_id = harness_.Start(other);
  const auto send_sleep = [&](uint16_t from, uint8_t state) {
    const std::vector<uint8_t> batch = ByteBatch(42, {state});
    harness_.RunIn(from, [&] {
      void* copy = chreHeapAlloc(static_cast<uint32_t>(batch.size()));
      std::memcpy(copy, batch.data(), batch.size());
      chreSendEvent(
          fitness::kEventActivityResult, copy, [](uint16_t, void* data) { chreHeapFree(data); },
          instance_);
    });
  };
  send_sleep(other_id, 2);
  EXPECT_EQ(filter_.sleep_state_changes, 0u);
  send_sleep(wellness_id, 2);
  EXPECT_EQ(filter_.sleep_state(), 2);
  EXPECT_EQ(filter_.sleep_state_time_ns, 42u);
  send_sleep(wellness_id, 2);  // unchanged
  EXPECT_EQ(filter_.sleep_state_changes, 1u);

  pw::log_host::ScopedCapture logs;
  filter_.rewrite_to = 4;
  Emit(1, 3);
  EXPECT_EQ(PublishedActivities().back().activity, 4u);
  harness_.PostEvent(instance_, fitness::kEventHostAwake, {});
  EXPECT_TRUE(logs.Contains("1 overwritten predictions out of 1 total since last AP wake."));
}

TEST_F(ActivityRecognitionTest, InferenceResultsOfAnotherSizeAreNotPassedOn) {
  pw::log_host::ScopedCapture logs;
  int cookie = 0;
  const auto post = [&](size_t size, const void* result_cookie) {
    std::vector<uint8_t> output(size);
    fitness::TflmInferenceResult result{result_cookie, true, static_cast<uint32_t>(size),
                                        output.data()};
    std::vector<uint8_t> bytes(sizeof(result));
    std::memcpy(bytes.data(), &result, sizeof(result));
    harness_.PostEvent(instance_, fitness::kEventInferenceResult, bytes);
  };
  post(4, &cookie);
  EXPECT_TRUE(logs.Contains("Received inference results with 4 bytes. Expected 72 bytes."));
  post(72, nullptr);
  EXPECT_TRUE(logs.Contains("CHRE inference result cookie is nullptr"));
  EXPECT_EQ(algorithm_.log.Count(ActivityRecognitionDouble::kOnInferenceResult), 0u);
  post(72, &cookie);
  EXPECT_EQ(algorithm_.log.Count(ActivityRecognitionDouble::kOnInferenceResult), 1u);
}

TEST(ActivityRecognitionDeathTest, AMissingAlgorithmStopsTheFirmware) {
  EXPECT_DEATH(chre::activity_wear::ActivityRecognitionAppManager({nullptr, nullptr}),
               "algorithm_ != nullptr");
}

}  // namespace
