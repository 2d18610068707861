// The context hub's sensors in the image's bring-up: a nanoapp finds the
// accelerometer, which the simulated accelerometer chip provides, and
// receives its samples with the simulator's timestamps.

#include <cstdlib>
#include <mutex>
#include <vector>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/sensor_request_manager.h"
#include "chre/target_platform/context.h"
#include "chre/target_platform/static_nanoapp.h"
#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"
#include "pw_assert/check.h"
#include "vek/device/palvine/sensor_manager.h"
#include "vek/device/palvine/sensors.h"
#include "vek/device/palvine/sim_accel_device_mgr.h"
#include "vek/korrima/pellak_transport.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_registry.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_startup_mgr.h"

namespace vek::freertos_port {
struct BoardDevices;
// BoardDevices is only declared, which is enough for a reference parameter. A bring-up path that
// reaches this call stops the test at once.
void SetBoardDevices(const BoardDevices&) { PW_CRASH("The board is not initialised here."); }
}  // namespace vek::freertos_port

// This and __wrap_free are a pair: a block from one goes back through the other, so both must stay
// on the same allocator.
extern "C" void* __wrap_malloc(size_t size) { return std::malloc(size); }
extern "C" void __wrap_free(void* ptr) { std::free(ptr); }
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  PW_CRASH("%s:%d: %s", file, line, expression);
}

namespace {
// A link to the application processor that nobody answers.
class SilentApTransport : public vek::mf_services::ap::PellakTransport {
 public:
  pw::Status SendMessage(uint8_t, const uint8_t*, uint32_t) override { return pw::OkStatus(); }
  // Reports success but drops the listener, so callers carry on as if registered and no message
  // ever arrives through it.
  pw::Status AddMessageListener(vek::mf_services::ap::MessageService, MessageListener*) override {
    return pw::OkStatus();
  }
  void RemoveMessageListener(vek::mf_services::ap::MessageService, MessageListener*) override {}
};
SilentApTransport ap_transport;
}  // namespace

namespace vek::device::palvine::system {
mf_services::ap::PellakTransport& GetApTransport() { return ap_transport; }
}  // namespace vek::device::palvine::system

namespace vek::device::palvine::system::sensors {
namespace {

// Nanoseconds in a millisecond: 20 * kMs is 20,000,000 ns.
constexpr uint64_t kMs = 1'000'000;
constexpr float kStandardGravity = 9.80665f;

class ChreSensorsImageTest : public vud::testing::VudTestEnv {
 protected:
  // Set in the constructor because gtest runs it before SetUp. The test body calls Init itself
  // with its own sensor manager.
  ChreSensorsImageTest() { init_managers_ = false; }
};

TEST_F(ChreSensorsImageTest, ANanoappSamplesTheSimulatedAccelerometer) {
  // Declared before sensor_manager, which is given its address, so it is destroyed after it.
  SimAccelDeviceMgr sim_accel;
  vek::sensors::DeviceMgrBase* default_mgrs[] = {&sim_accel};
  SensorManager sensor_manager({}, default_mgrs);
  Init(sensor_manager);
  ASSERT_EQ(vud::VudRegistryMgr::GetRootNode()->SetProp("loaded", "1", true), vud::kErrNone);
  vud::VudStartupMgr* startup = vud::VudStartupMgr::Instance();
  // Gives bring-up at most 1000 steps of 1 ms. The loop also ends on a timeout, so the assertion
  // after it tells the two apart.
  for (int ms = 0; ms < 1000 && !startup->GetVudReady()->GetIsMet(); ++ms) AdvanceMs(1);
  ASSERT_TRUE(startup->GetVudReady()->GetIsMet());
  AdvanceMs(1);
  ASSERT_TRUE(::chre::SensorRequestManagerSingleton::isInitialized());

  // The callbacks run on the event loop's task while the test body reads the vectors, so both
  // sides take this lock.
  std::mutex mutex;
  std::vector<uint64_t> times;  // absolute time of every reading
  std::vector<float> z;
  // Differs from the handle 0 expected below, so that check fails if the lookup never wrote a
  // handle.
  uint32_t handle = 0xFFFF;
  bool configured = false;
  chre_test::TestNanoapp app(
      "accel_app", 0xACC,
      [&] {
        if (!chreSensorFindDefault(CHRE_SENSOR_TYPE_ACCELEROMETER, &handle)) return false;
        // A 20 ms interval with 1000 ms of allowed latency lets about 50 readings gather in one
        // batch. A refusal is only recorded, and the test body asserts on it later.
        configured = chreSensorConfigure(handle, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, 20 * kMs,
                                         1000 * kMs);
        return true;
      },
      [&](uint32_t, uint16_t type, const void* data) {
        if (type != CHRE_EVENT_SENSOR_DATA_EVENT_BASE + CHRE_SENSOR_TYPE_ACCELEROMETER) return;
        const auto* event = static_cast<const chreSensorThreeAxisData*>(data);
        std::lock_guard lock(mutex);
        uint64_t t = event->header.baseTimestamp;
        for (uint16_t k = 0; k < event->header.readingCount; ++k) {
          // Each delta counts from the reading before it, so the sum must carry on through the
          // loop: base 1000 ms with deltas 0, 20 and 20 gives 1000, 1020 and 1040 ms.
          t += event->readings[k].timestampDelta;
          times.push_back(t);
          z.push_back(event->readings[k].values[2]);
        }
      });
  ::chre::EventLoopManagerSingleton::get()->postSystemEvent(
      0x8100, &app,
      [](uint16_t, void* data, void*) {
        ::chre::UniquePtr<::chre::Nanoapp> nanoapp =
            vek::chre::Load(*static_cast<chre_test::TestNanoapp*>(data));
        // Runs on the event loop's task, because the start is posted as a system event.
        PW_CHECK(::chre::EventLoopManagerSingleton::get()->getEventLoop().startNanoapp(nanoapp));
      },
      nullptr);
  AdvanceMs(1);
  ASSERT_EQ(handle, 0u);
  ASSERT_TRUE(configured);

  // The sensor behind the handle is the simulated chip's.
  const ::chre::Sensor* sensor = ::chre::SensorRequestManagerSingleton::get()->getSensor(handle);
  ASSERT_NE(sensor, nullptr);
  EXPECT_STREQ(sensor->getSensorName(), "Simulated Accelerometer");
  EXPECT_EQ(sensor->getTargetGroupMask(), 0x13);
  vud::VudSensor* vud_sensor = sensor->getVudSensor();
  ASSERT_NE(vud_sensor, nullptr);
  EXPECT_EQ(vud_sensor->period_ns(), static_cast<int64_t>(20 * kMs));

  // Long enough for two 1000 ms batches with 100 ms to spare; the check below needs only 50
  // readings.
  AdvanceMs(2100);
  std::lock_guard lock(mutex);
  ASSERT_GE(times.size(), 50u);
  // Also compares across event boundaries, so a sample lost or repeated between two batches fails
  // here.
  for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 20 * kMs) << i;
  for (float value : z) EXPECT_EQ(value, kStandardGravity);
  // The last reading is the framework's last sample of the chip.
  ASSERT_TRUE(vud_sensor->last_sample_valid());
  // The framework may already hold newer samples that are still waiting in a batch, so its last
  // timestamp can be later than the app's.
  EXPECT_GE(vud_sensor->last_sample().timestamp_ns, times.back());
  // Both must lie on the same 20 ms grid: a lead of 60 ms leaves 0, while 30 ms would leave 10 ms
  // and fail.
  EXPECT_EQ((vud_sensor->last_sample().timestamp_ns - times.back()) % (20 * kMs), 0u);

  ::chre::chreEventLoopTask.detach();
}

}  // namespace
}  // namespace vek::device::palvine::system::sensors
