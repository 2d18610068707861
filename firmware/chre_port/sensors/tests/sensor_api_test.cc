// The nanoapp sensor API's shorthand on a running event loop over the
// recording platform: a mode-only configure is a configure with the default
// interval and latency.

#include <cstdint>

#include "chre.h"
#include "chre/core/sensor_request_manager.h"
#include "chre_test/recording_sensor_platform.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"

namespace {

using chre::SensorMode;
using chre::SensorRequest;
using chre_test::kAccel;
using chre_test::kMs;
using chre_test::RecordingPlatform;
using chre_test::Runtime;
using chre_test::TestNanoapp;

// Two nanoapps share one accelerometer, so a test can tell whether a call acts on its caller's
// request or on the sensor as a whole. The runtime is declared after the platform and is therefore
// destroyed first.
class SensorApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chre_test::StartSensorLoop(runtime_, platform_);
    a_ = runtime_.StartNanoapp(app_a_);
    b_ = runtime_.StartNanoapp(app_b_);
  }
  void TearDown() override { chre_test::StopSensorLoop(runtime_); }

  RecordingPlatform platform_;
  Runtime runtime_;
  TestNanoapp app_a_{"a", 0xA};
  TestNanoapp app_b_{"b", 0xB};
  uint16_t a_ = 0;
  uint16_t b_ = 0;
};

// DONE withdraws just the caller's entry. The platform gets the merge of what remains and is
// turned off when the last entry goes.
TEST_F(SensorApiTest, ModeOnlyDoneRemovesTheCallersRequestOnly) {
  bool ok = false;
  runtime_.RunInNanoapp(a_, [&] {
    ok = chreSensorConfigure(kAccel, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, 20 * kMs, 100 * kMs);
  });
  ASSERT_TRUE(ok);
  runtime_.RunInNanoapp(b_, [&] {
    ok = chreSensorConfigure(kAccel, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, 10 * kMs, 100 * kMs);
  });
  ASSERT_TRUE(ok);
  // The faster of 20 ms and 10 ms wins the merge, so b's request hides a's until b leaves.
  ASSERT_EQ(platform_.configures.back().interval, 10 * kMs);

  // b's request goes; a's slower one is what the platform runs now.
  runtime_.RunInNanoapp(
      b_, [&] { ok = chreSensorConfigureModeOnly(kAccel, CHRE_SENSOR_CONFIGURE_MODE_DONE); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(platform_.configures.back().mode, SensorMode::ActiveContinuous);
  EXPECT_EQ(platform_.configures.back().interval, 20 * kMs);
  runtime_.RunInNanoapp(
      a_, [&] { ok = chreSensorConfigureModeOnly(kAccel, CHRE_SENSOR_CONFIGURE_MODE_DONE); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(platform_.configures.back().mode, SensorMode::Off);
}

// The shorthand takes neither value from the caller.
TEST_F(SensorApiTest, ModeOnlyAsksForTheDefaultIntervalAndLatency) {
  bool ok = false;
  runtime_.RunInNanoapp(
      a_, [&] { ok = chreSensorConfigureModeOnly(kAccel, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS); });
  ASSERT_TRUE(ok);
  ASSERT_FALSE(platform_.configures.empty());
  EXPECT_EQ(platform_.configures.back().mode, SensorMode::ActiveContinuous);
  // The default reaches the platform as the marker kDefault: the manager does not replace it with
  // a concrete interval on the way.
  EXPECT_EQ(platform_.configures.back().interval, SensorRequest::kDefault);
  EXPECT_EQ(platform_.configures.back().latency, SensorRequest::kDefault);
}

}  // namespace
