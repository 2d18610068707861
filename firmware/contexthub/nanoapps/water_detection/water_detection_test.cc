// The water detection nanoapp on the nanoapp harness over a scripted
// submersion model: settings-service and health-service messages as the
// host encodes them, barometer batches in their CHRE layout, the public
// state as protoc reads it.

#include <vector>

#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "hsvq_hal_water_detection_exercise_type.pb.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_encode.h"
#include "water_detection.pb.h"
#include "water_detection/water_detection_app.h"

namespace {

using chre::WaterDetectionApp;
using namespace chre::water_detection;

constexpr uint16_t kPdms = 0x0090;
constexpr uint16_t kPressureEvent = 0x010A;

struct ScriptedModel : SubmersionModel {
  bool ProcessBarometerSample(bool, double pressure) override {
    pressures.push_back(pressure);
    return submerge;
  }
  double GetPressureBaseline() const override { return 1013.0; }
  void Reset(bool full) override { resets.push_back(full); }
  std::vector<double> pressures;
  std::vector<bool> resets;
  bool submerge = false;
};

template <typename Message>
std::vector<uint8_t> Encode(const pb_msgdesc_t* fields, const Message& message) {
  std::vector<uint8_t> bytes(64);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&stream, fields, &message));
  bytes.resize(stream.bytes_written);
  return bytes;
}

class WaterDetectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  WaterDetectionAppManager& manager() { return *WaterDetectionApp::manager(); }
  void Settings(bool enabled, uint16_t endpoint = kPdms) {
    water_detection_HostToNanoapp message = water_detection_HostToNanoapp_init_default;
    message.has_settings = true;
    message.settings = {true, enabled, true, true, true, false};
    harness_.SendFromHost(kWaterDetectionAppId, 0, endpoint,
                          Encode(water_detection_HostToNanoapp_fields, message));
  }
  void Workout(std::optional<uint32_t> type) {
    hsvq_hal_water_detection_exercise_type_Request request =
        hsvq_hal_water_detection_exercise_type_Request_init_default;
    if (type.has_value()) {
      request.which_request = hsvq_hal_water_detection_exercise_type_Request_start_workout_tag;
      request.request.start_workout = {true, *type};
    } else {
      request.which_request = hsvq_hal_water_detection_exercise_type_Request_stop_workout_tag;
    }
    harness_.SendFromHost(kWaterDetectionAppId, 0, 0x0091,
                          Encode(hsvq_hal_water_detection_exercise_type_Request_fields, request));
  }
  void Pressure(std::vector<nanoapp_test::FloatReading> readings) {
    harness_.PostEvent(instance_, kPressureEvent,
                       nanoapp_test::FloatBatch(1'000'000'000, 4, 3, readings));
  }
  std::string LastState() {
    const auto& m = harness_.host_messages().back();
    return fitness::testing::ProtocDecodeRaw(m.bytes);
  }

  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  ScriptedModel model_;
  fitness::testing::Testable<WaterDetectionApp> app_{model_};
  uint16_t instance_ = 0;
};

TEST_F(WaterDetectionTest, ReadingsCloserThanTheToleranceAreSkipped) {
  Settings(true);
  ASSERT_TRUE(manager().enabled());
  Pressure({{0, 1000}, {110'000'000, 1001}});
  EXPECT_EQ(model_.pressures.size(), 2u);
  Pressure({{500'000'000, 1002}, {100'000'000, 1003}});
  EXPECT_EQ(model_.pressures.size(), 3u);
  EXPECT_EQ(model_.pressures.back(), 1002);
}

TEST_F(WaterDetectionTest, DryWorkoutsGateAndSwimmingDoesNot) {
  Settings(true);
  model_.submerge = true;
  Pressure({{0, 1100}});
  ASSERT_TRUE(manager().public_state());
  EXPECT_EQ(LastState(), "1: 2\n");
  Workout(7);  // outdoor swimming
  EXPECT_TRUE(manager().public_state());
  Workout(std::nullopt);
  Workout(1);  // walking
  EXPECT_FALSE(manager().public_state());
  EXPECT_EQ(LastState(), "1: 1\n");
  Workout(std::nullopt);
  EXPECT_TRUE(manager().public_state());
  EXPECT_EQ(LastState(), "1: 2\n");
}

TEST_F(WaterDetectionTest, AMessageFromTheUnspecifiedEndpointMakesStatesBroadcast) {
  Settings(true, kUnspecifiedEndpoint);
  EXPECT_EQ(manager().pdms_endpoint(), kBroadcastEndpoint);
  model_.submerge = true;
  Pressure({{0, 1100}});
  EXPECT_EQ(harness_.host_messages().back().host_endpoint, kBroadcastEndpoint);
}

TEST_F(WaterDetectionTest, ASoftResetWhileDryChangesNothing) {
  Settings(true);
  const size_t resets = model_.resets.size();
  water_detection_HostToNanoapp reset = water_detection_HostToNanoapp_init_default;
  reset.has_reset = true;
  reset.reset = 2;
  harness_.SendFromHost(kWaterDetectionAppId, 0, kPdms,
                        Encode(water_detection_HostToNanoapp_fields, reset));
  EXPECT_EQ(model_.resets.size(), resets);
}

}  // namespace
