// The runtime's view of its platform sensors' sampling: the status each
// configuration of a nanoapp leaves, over the sensor framework.

#include <cstdint>
#include <mutex>
#include <vector>

#include "chre.h"
#include "chre/core/sensor_request_manager.h"
#include "chre/platform/platform_sensor_manager.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"
#include "vud/chre/vud_helper.h"
#include "vud/testing/vud_sensor_test_util.h"

namespace {

constexpr uint64_t kMs = 1'000'000;

// The runtime's sensor request manager over the platform sensors, with one
// nanoapp that records the sampling-status events it is sent.
class RuntimeOverFrameworkTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    worker_ = NewWorker("chre_vud");
    platform_.setVudHelper(&helper_);
    platform_.setWorker(worker_.get());
    runtime_.Start([this] {
      chre::SensorRequestManagerSingleton::init(platform_);
      chre::SensorRequestManagerSingleton::get()->init();
    });
    app_id_ = runtime_.StartNanoapp(app_);
    ASSERT_NE(app_id_, 0);
  }
  void TearDown() override {
    runtime_.RunOnLoop([] { chre::SensorRequestManagerSingleton::deinit(); });
    Settle();
    SensorFixture::TearDown();
  }

  // Configures the accelerometer from the nanoapp and answers its status
  // once the framework and the runtime have settled.
  chreSensorSamplingStatus Configure(chreSensorConfigureMode mode, uint64_t interval_ns) {
    bool configured = false;
    runtime_.RunInNanoapp(app_id_, [&] {
      uint32_t handle = 0;
      configured = chreSensorFindDefault(CHRE_SENSOR_TYPE_ACCELEROMETER, &handle) &&
                   chreSensorConfigure(handle, mode, interval_ns, 0);
    });
    EXPECT_TRUE(configured);
    Settle();
    chre_test::Runtime::Settle();
    chreSensorSamplingStatus status{};
    runtime_.RunInNanoapp(app_id_, [&] {
      uint32_t handle = 0;
      EXPECT_TRUE(chreSensorFindDefault(CHRE_SENSOR_TYPE_ACCELEROMETER, &handle));
      EXPECT_TRUE(chreGetSensorSamplingStatus(handle, &status));
    });
    return status;
  }
  std::vector<chreSensorSamplingStatus> StatusEvents() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  chre::VudHelper helper_;  // outlives the manager that works through it
  chre::PlatformSensorManager platform_;
  chre_test::Runtime runtime_;
  std::mutex mutex_;
  std::vector<chreSensorSamplingStatus> events_;
  uint16_t app_id_ = 0;
  chre_test::TestNanoapp app_{
      "status", 0x5A, {}, [this](uint32_t, uint16_t type, const void* data) {
        if (type != CHRE_EVENT_SENSOR_SAMPLING_CHANGE) return;
        std::lock_guard lock(mutex_);
        events_.push_back(static_cast<const chreSensorSamplingStatusEvent*>(data)->status);
      }};
};

// Another client already samples the sensor at the nanoapp's rate, so the
// framework's merged configuration does not change: the runtime still learns
// that its own subscription is on (and tells the nanoapp), and later off.
TEST_F(RuntimeOverFrameworkTest, JoiningASensorAtItsRunningRateEnablesTheStatus) {
  vud::testing::StartParams other;
  other.period_ns = 10 * kMs;
  ASSERT_NE(Start(other), 0u);
  Settle();

  const chreSensorSamplingStatus on = Configure(CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, 10 * kMs);
  EXPECT_TRUE(on.enabled);
  EXPECT_EQ(on.interval, 10 * kMs);
  EXPECT_EQ(on.latency, 0u);
  std::vector<chreSensorSamplingStatus> events = StatusEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].enabled);
  EXPECT_EQ(events[0].interval, 10 * kMs);

  const chreSensorSamplingStatus off =
      Configure(CHRE_SENSOR_CONFIGURE_MODE_DONE, CHRE_SENSOR_INTERVAL_DEFAULT);
  EXPECT_FALSE(off.enabled);
  EXPECT_EQ(off.interval, 0u);
  // With its request gone the nanoapp is sent no more status events.
  EXPECT_EQ(StatusEvents().size(), 1u);
}

}  // namespace
