// Host requests to the sleep and wake nanoapps, delivered as host messages
// to the running nanoapps on the nanoapp runtime (one runtime for the whole
// run). The first byte picks the receiver, the rest is the message:
//   0 smart wake alarm request (endpoint 0x0051), 1 smart wake utility
//   command (endpoint 0x9027), 2 bedtime mode request (endpoint 0x0061),
//   3 sleep nanoapp utility command (endpoint 0x9027), 4 water detection
//   settings-service or health-service message (endpoint 0x0090), 5 water
//   detection utility command (endpoint 0x9027), 6 fall detection request
//   (endpoint 0x0071), 7 bedtime mode utility command (endpoint 0x9027).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "auto_bedtime_mode/auto_bedtime_mode_app.h"
#include "falldetection/fall_detection_app.h"
#include "fitness_testing/fitness_testing.h"
#include "nanoapp_test/harness.h"
#include "sleep/sleep_app.h"
#include "smart_wake/smart_wake_app.h"
#include "water_detection/water_detection_app.h"
#include "wellness_double/wellness_double_app.h"

namespace {

// Stand-ins of the models behind the water and fall nanoapps.
struct FixedModel : chre::water_detection::SubmersionModel {
  bool ProcessBarometerSample(bool submersed, double) override { return !submersed; }
  double GetPressureBaseline() const override { return 1013.0; }
  void Reset(bool) override {}
};
struct QuietDetector : morvel::sensors::FallDetector {
  uint16_t GetVersion() const override { return 1; }
  void RegisterListener(morvel::sensors::FallDetectorListener*) override {}
  void Start() override {}
  void Stop() override {}
  void AddAccelerometerSample(int64_t, float, float, float) override {}
  void AddBarometerSample(int64_t, float, float) override {}
  void AddLLOBSample(int64_t, bool) override {}
  void OnInferenceResult(int64_t, const uint8_t*, uint32_t) override {}
  void SetFallScoreThreshold(float) override {}
  void SetStillnessThresholdMps2(float) override {}
  void SetStabilizationTimeMilliseconds(uint32_t) override {}
  void SetStillnessTimeMilliseconds(uint32_t) override {}
  void SetDecisionThreshold(float) override {}
  void SetStrictStillnessTimeMilliseconds(uint32_t) override {}
  void SetStrictStillnessThresholdMps2(float) override {}
  void LogThresholdsViaTelemetry() override {}
  void SetBarometerSampleRateHz(float) override {}
  void EnableEarlyMotionCheck(bool) override {}
  void SetUIFeedback(uint32_t) override {}
};
struct NoInference : chre::falldetection::FallInference {
  bool Request(const float*, const void*) override { return false; }
};
struct NoSleepInference : tarvix::algorithms::sleep::InferenceClient {
  bool RequestInference(uint8_t, std::span<const int8_t>, const void*) override { return false; }
};

struct World {
  World() {
    harness = std::make_unique<nanoapp_test::Harness>();
    sensors = std::make_unique<fitness::testing::SensorPlatform>(*harness);
    harness->Start(wellness);
    harness->Start(sleep);
    harness->Start(smart_wake);
    harness->Start(bedtime);
    harness->Start(water);
    harness->Start(fall);
    // Alarms start from a clock that has run a while.
    harness->AdvanceBy(std::chrono::hours(1));
  }
  NoSleepInference inference;
  chre::WellnessDoubleApp wellness;
  chre::SleepApp sleep{inference};
  chre::SmartWakeApp smart_wake;
  chre::AutoBedtimeModeApp bedtime;
  FixedModel model;
  chre::WaterDetectionApp water{model};
  QuietDetector detector;
  NoInference fall_inference;
  chre::FallDetectionApp fall{detector, fall_inference};
  std::unique_ptr<nanoapp_test::Harness> harness;
  std::unique_ptr<fitness::testing::SensorPlatform> sensors;

  ~World() {
    sensors.reset();
    harness.reset();
  }
};

World* gWorld = nullptr;

void TearDown() {
  delete gWorld;
  gWorld = nullptr;
}

World& TheWorld() {
  if (gWorld == nullptr) {
    gWorld = new World();
    std::atexit(TearDown);
  }
  return *gWorld;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  World& world = TheWorld();
  const std::span<const uint8_t> message(data + 1, size - 1);
  switch (data[0] % 8) {
    case 0:
      world.harness->SendFromHost(chre::smart_wake::kSmartWakeAppId, 0, 0x0051, message);
      break;
    case 1:
      world.harness->SendFromHost(chre::smart_wake::kSmartWakeAppId, 0, 0x9027, message);
      break;
    case 2:
      world.harness->SendFromHost(chre::auto_bedtime_mode::kAutoBedtimeModeAppId, 0, 0x0061,
                                  message);
      break;
    case 3:
      world.harness->SendFromHost(chre::sleep_nanoapp::kSleepAppId, 0, 0x9027, message);
      break;
    case 4:
      world.harness->SendFromHost(chre::water_detection::kWaterDetectionAppId, 0, 0x0090, message);
      break;
    case 5:
      world.harness->SendFromHost(chre::water_detection::kWaterDetectionAppId, 0, 0x9027, message);
      break;
    case 6:
      world.harness->SendFromHost(chre::falldetection::kFallDetectionAppId, 0, 0x0071, message);
      break;
    default:
      world.harness->SendFromHost(chre::auto_bedtime_mode::kAutoBedtimeModeAppId, 0, 0x9027,
                                  message);
      break;
  }
  // An alarm a request started would otherwise stay for the next input.
  static constexpr uint8_t kStopAlarm[] = {0xCA, 0x01, 0x02, 0x12, 0x00};
  world.harness->SendFromHost(chre::smart_wake::kSmartWakeAppId, 0, 0x9027, kStopAlarm);
  world.harness->ClearHostMessages();
  return 0;
}
